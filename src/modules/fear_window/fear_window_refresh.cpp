// Server list refresh of the themed window: full searches and the single-server refresh run on
// background threads; their results are applied here on the interface thread.
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {
std::string refreshing_text(const std::string& ip, int port) {
    return "Refreshing server " + ip + ":" + std::to_string(port) + "...";
}
}  // namespace

void FearMultiplayerWindow::on_find() {
    set_status("Finding servers...");
    canvas_->Update();
    auto config = config_manager;
    run_async([config] {
        std::vector<ServerRecord> found = find_all_servers(config->get_server_list_urls());
        std::vector<std::string> ips;
        for (const auto& s : found) ips.push_back(s.get_text("ip"));
        std::vector<CountryInfo> countries = locate_all(ips);
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!found[i].has("ip")) continue;
            found[i].set("country_code", countries[i].first);
            found[i].set("country", countries[i].second);
        }
        return found;
    }).then_on_window(lifetime_, [this](std::vector<ServerRecord> found) {
        _update_servers(std::move(found));
    });

    if (auto period = fear::auto_refresh_period_ms(
            config_manager->get_int("General", "update_frequency", 0))) {
        server_update_timer.Stop();
        server_update_timer.Start(*period);
    }
}

void FearMultiplayerWindow::_update_servers(std::vector<ServerRecord> new_servers) {
    servers = std::move(new_servers);
    _sort_servers();
    set_status("Found " + std::to_string(servers.size()) + " servers.");
    scroll_offset = 0;
    _check_friends_status();
    _check_favorites_status();
    Refresh();
}

void FearMultiplayerWindow::_sort_servers() {
    fear::sort_servers(servers, sort_col, sort_asc);
}

void FearMultiplayerWindow::_on_server_update_timer(wxTimerEvent&) {
    log_line("Automatically refreshing server list...");
    on_find();
}

void FearMultiplayerWindow::_on_selection_timer(wxTimerEvent&) {
    if (selected_index < 0 || selected_index >= static_cast<int>(servers.size())) return;
    const ServerRecord& server = servers[selected_index];
    auto port = server.get_int("port");
    if (!server.has("ip") || !port) return;
    std::string ip = server.get_text("ip");
    set_status(refreshing_text(ip, static_cast<int>(*port)));
    _worker_refresh_single_server(selected_index, ip, static_cast<int>(*port));
}

void FearMultiplayerWindow::_worker_refresh_single_server(int idx, std::string ip, int port) {
    run_async([ip, port] {
        std::optional<ServerRecord> answer = query_gamespy2(ip, port);
        if (answer) return *answer;
        ServerRecord offline;
        offline.set("ping", std::string(OFFLINE_PING));
        offline.set("numplayers", 0);
        offline.set_players({});
        return offline;
    }).then_on_window(lifetime_, [this, idx, ip, port](ServerRecord answer) {
        // The list may have been replaced or re-sorted since the query started: only the same
        // server at that position takes the answer.
        const bool same_server = idx >= 0 && idx < static_cast<int>(servers.size()) &&
                                 servers[idx].get_text("ip") == ip &&
                                 servers[idx].get_int("port") == port;
        if (!same_server) {
            log_line("Dropped a refresh of " + ip + ":" + std::to_string(port) +
                     ": the list changed meanwhile.");
            // The refresh is over: its "Refreshing" text must not stay as if it were not.
            if (status_message == refreshing_text(ip, port))
                set_status("Server " + ip + ":" + std::to_string(port) +
                           " was not updated: the list changed meanwhile.");
            return;
        }
        _update_single_server(idx, answer);
    });
}

void FearMultiplayerWindow::_update_single_server(int idx, const ServerRecord& new_data) {
    if (idx >= 0 && idx < static_cast<int>(servers.size())) {
        ServerRecord& server = servers[idx];
        server.merge(new_data);
        std::string address = server.get_text("ip") + ":" + server.get_text("port");
        if (server.get_text("ping") != OFFLINE_PING)
            set_status("Server " + address + " updated.");
        else
            set_status("Server " + address + " did not respond.");
        _check_friends_status();
    }
    Refresh();
}

}  // namespace tarnwick::ui
