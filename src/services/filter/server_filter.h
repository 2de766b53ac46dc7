#pragma once
// The list filter both windows offer: a text that finds a server by its name, map, game type or
// one of its players, and switches that hide empty, full and locked servers or those slower than
// a ping limit. Kept in the settings file's own [Filter] section.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_record.h"

namespace tarnwick {

class ConfigManager;

inline constexpr std::string_view FILTER_SECTION = "Filter";
// Longest filter text kept; a longer paste is cut.
inline constexpr std::size_t FILTER_TEXT_MAX = 64;
// Highest ping limit accepted (ms); 0 means no limit.
inline constexpr int FILTER_PING_MAX = 9999;

struct ServerFilter {
    std::string text;
    bool hide_empty = false;
    bool hide_full = false;
    bool hide_password = false;
    int max_ping = 0;

    bool active() const;
    bool operator==(const ServerFilter&) const = default;
};

struct FilterMatch {
    bool shown = false;
    // The player whose name matched the text when nothing else of the server did.
    std::string player;
};

// Whether the server passes; the text matches without regard to letter case (ASCII and Latin-1,
// as the windows sort). A server that did not answer has no ping and fails any ping limit.
FilterMatch match_server(const ServerRecord& server, const ServerFilter& filter);

struct FilteredList {
    std::vector<std::size_t> indices;  // into the full list, in its order
    std::vector<std::string> players;  // per shown server: the matched player, or empty
};
FilteredList filter_servers(const std::vector<ServerRecord>& servers, const ServerFilter& filter);

// "Showing 12 of 385 servers".
std::string showing_text(std::size_t shown, std::size_t total);
// A status text with the filter's count after it ("Found 385 servers. Showing 12 of 385
// servers."); base alone when the filter is off, the count alone when base is empty.
std::string with_showing_text(std::string_view base, bool filter_active, std::size_t shown,
                              std::size_t total);

// Settings keys text, hide_empty, hide_full, hide_password, max_ping; bad values read as off.
ServerFilter load_filter(const ConfigManager& config);
bool save_filter(ConfigManager& config, const ServerFilter& filter);

// Cuts the text to FILTER_TEXT_MAX bytes (on a character boundary) and the ping into range.
ServerFilter normalized(ServerFilter filter);

// The ping limit a click steps through: off, then these (ms), then off again.
inline constexpr std::array<int, 4> FILTER_PING_STEPS{50, 100, 150, 250};
// The next step after current; a hand-edited limit between steps goes to the next larger one.
int next_ping_limit(int current);

}  // namespace tarnwick
