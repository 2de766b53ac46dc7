/*
 * Finds a full record for a remembered address and passes it to the join callback. A match in the
 * list is joined at once, without a query; otherwise a background query runs and its result comes
 * back to the window.
 */
#include "modules/recent_join.h"

#include <optional>

#include "services/discovery/gamespy2.h"

namespace tarnwick::ui {

void join_recent_server(const RecentServer& recent, const std::vector<ServerRecord>& listed,
                        const Lifetime& lifetime,
                        std::function<void(const std::string& text)> show_status,
                        std::function<void(const ServerRecord& server)> join) {
    for (const ServerRecord& server : listed) {
        if (server.get_text("ip") == recent.ip && server.get_int("port") == recent.port) {
            join(server);
            return;
        }
    }
    show_status("Asking " + recent.address() + "...");
    // Copied because the query runs after this function may have returned, when the caller's
    // reference could be gone.
    const std::string ip = recent.ip;
    const int port = recent.port;
    run_async([ip, port] { return query_gamespy2(ip, port); })
        .then_on_window(lifetime, [recent, show_status = std::move(show_status),
                                   join = std::move(join)](std::optional<ServerRecord> answer) {
            if (!answer) {
                show_status("Server " + recent.address() + " did not respond.");
                return;
            }
            // The list lookup above relies on these two fields, so the answer is given the address
            // that was asked.
            answer->set("ip", recent.ip);
            answer->set("port", recent.port);
            show_status("Ready.");
            join(*answer);
        });
}

}  // namespace tarnwick::ui
