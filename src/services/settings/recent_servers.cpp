/*
 * Turns numbered settings slots into a list of servers and back. Remembering a server starts from
 * the loaded list, so slots that loading rejects vanish at the next write and the rest close up.
 * Recency is carried by slot order alone; the stored time is never used for sorting.
 */
#include "services/settings/recent_servers.h"

#include <algorithm>

#include "services/core/display_text.h"
#include "services/discovery/server_record.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {

std::string key_for(std::size_t n, std::string_view suffix = {}) {
    return "server_" + std::to_string(n) + std::string(suffix);
}

// A colon is refused because loading splits at the last one: "::1:27888" gives the host "::1",
// which is rejected here.
bool usable_host(std::string_view host) {
    return !host.empty() && host.size() <= 253 &&
           host.find_first_of(" \t:\"") == std::string_view::npos;
}

std::string cut_name(std::string_view name) {
    return std::string(cut_utf8(name, RECENT_NAME_MAX));
}

}  // namespace

std::vector<RecentServer> load_recent_servers(const ConfigManager& config) {
    std::vector<RecentServer> list;
    for (std::size_t n = 1; n <= RECENT_SERVERS_KEPT; ++n) {
        std::string address = config.get(RECENT_SECTION, key_for(n), "").value_or("");
        std::size_t colon = address.rfind(':');
        // An empty or damaged slot is skipped without ending the loop, so later slots still load.
        if (colon == std::string::npos) continue;
        RecentServer server;
        server.ip = address.substr(0, colon);
        auto port = parse_whole_number(std::string_view(address).substr(colon + 1));
        if (!usable_host(server.ip) || !port || *port < 1 || *port > 65535) continue;
        server.port = static_cast<int>(*port);
        server.name = cut_name(config.get(RECENT_SECTION, key_for(n, "_name"), "").value_or(""));
        // A time that does not parse becomes 0 and the entry is kept.
        server.joined_unix =
            parse_whole_number(config.get(RECENT_SECTION, key_for(n, "_time"), "0").value_or("0"))
                .value_or(0);
        // The lower slot wins among duplicates, which keeps the newer entry.
        bool seen = std::any_of(list.begin(), list.end(), [&](const RecentServer& other) {
            return other.ip == server.ip && other.port == server.port;
        });
        if (!seen) list.push_back(std::move(server));
    }
    return list;
}

bool remember_recent_server(ConfigManager& config, RecentServer server) {
    if (!usable_host(server.ip) || server.port < 1 || server.port > 65535) return false;
    server.name = cut_name(std::move(server.name));
    std::vector<RecentServer> list = load_recent_servers(config);
    // Must run before the insert, or the new entry would be erased as well.
    std::erase_if(list, [&](const RecentServer& other) {
        return other.ip == server.ip && other.port == server.port;
    });
    list.insert(list.begin(), std::move(server));
    if (list.size() > RECENT_SERVERS_KEPT) list.resize(RECENT_SERVERS_KEPT);

    std::vector<std::pair<std::string, std::string>> values;
    // Unused slots are written as empty strings: with 3 servers, slots 4 to 10 are blanked so that
    // older entries there do not come back on the next load.
    for (std::size_t n = 1; n <= RECENT_SERVERS_KEPT; ++n) {
        const RecentServer* entry = n <= list.size() ? &list[n - 1] : nullptr;
        values.emplace_back(key_for(n), entry ? entry->address() : "");
        values.emplace_back(key_for(n, "_name"), entry ? entry->name : "");
        values.emplace_back(key_for(n, "_time"), entry ? std::to_string(entry->joined_unix) : "");
    }
    return config.set_many(RECENT_SECTION, values);
}

std::string recent_menu_label(const RecentServer& server) {
    const std::string text =
        server.name.empty() ? server.address() : server.name + " (" + server.address() + ")";
    std::string label;
    for (char c : text) {
        if (c == '&') label += '&';
        label += c;
    }
    return label;
}

}  // namespace tarnwick
