#pragma once
// Joining a server from the recent list, for either window: the list's own record when it has
// the server, else the server is asked once first, so that the join knows whether it is full or
// locked. The join itself is the window's normal one.
#include <functional>
#include <string>
#include <vector>

#include "modules/ui_async.h"
#include "services/discovery/server_record.h"
#include "services/settings/recent_servers.h"

namespace tarnwick::ui {

// join and show_status run on the interface thread, and only while lifetime lives.
void join_recent_server(const RecentServer& recent, const std::vector<ServerRecord>& listed,
                        const Lifetime& lifetime,
                        std::function<void(const std::string& text)> show_status,
                        std::function<void(const ServerRecord& server)> join);

}  // namespace tarnwick::ui
