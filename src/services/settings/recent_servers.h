#pragma once
// The last servers the player joined, newest first, kept in the settings file's own [Recent]
// section: server_N = ip:port, server_N_name = the name as last seen, server_N_time = when
// (seconds since 1970), for N = 1..RECENT_SERVERS_KEPT.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class ConfigManager;

inline constexpr std::string_view RECENT_SECTION = "Recent";
inline constexpr std::size_t RECENT_SERVERS_KEPT = 10;
// A name longer than this (bytes) is cut when stored.
inline constexpr std::size_t RECENT_NAME_MAX = 128;

struct RecentServer {
    std::string ip;
    int port = 0;
    std::string name;
    std::int64_t joined_unix = 0;

    std::string address() const { return ip + ":" + std::to_string(port); }
    bool operator==(const RecentServer&) const = default;
};

// Entries with a usable address (host without spaces or colons, port 1..65535), newest first;
// others are skipped.
std::vector<RecentServer> load_recent_servers(const ConfigManager& config);
// Puts the server first (an older entry for the same address goes), keeps RECENT_SERVERS_KEPT,
// and writes the section once.
bool remember_recent_server(ConfigManager& config, RecentServer server);

// Menu text: "Docks 24/7 (127.0.0.1:27888)", with "&" doubled so the toolkit shows it.
std::string recent_menu_label(const RecentServer& server);

}  // namespace tarnwick
