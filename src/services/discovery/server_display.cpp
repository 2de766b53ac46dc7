/*
 * Turns the raw values of a server record into the texts and the comparable state that are shown
 * for it. Values are read through the record's tolerant getters, so a missing or malformed one
 * becomes a default rather than an error. Nothing here changes the record or keeps state between
 * calls.
 */
#include "services/discovery/server_display.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tarnwick {

namespace {

// Keys lower-cased, blanks removed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> GAME_MODE_SHORT_NAMES{{
    {"ctf", "CTF"},
    {"deathmatch", "DM"},
    {"teamdeathmatch", "TDM"},
    {"teamslowmodeathmatch", "SlowMo TDM"},
    {"slowmodeathmatch", "SlowMo DM"},
}};

}  // namespace

std::int64_t player_count(const ServerRecord& server, std::string_view key) {
    // "-5" is raised to 0, "5000" is cut to 1000, and "12 " with its trailing blank is not a whole
    // number, so it counts as 0.
    return std::clamp<std::int64_t>(server.get_int(key).value_or(0), 0, MAX_PLAYER_COUNT);
}

std::string players_text(const ServerRecord& server) {
    return std::to_string(player_count(server, "numplayers")) + "/" +
           std::to_string(player_count(server, "maxplayers"));
}

std::optional<std::string> game_mode_short_name(std::string_view gametype) {
    // Only ASCII letters matter for the table's keys.
    std::string key;
    for (char c : gametype) {
        if (c == ' ') continue;
        // Folded by hand so that the result does not hang on the locale; other bytes, tabs and
        // hyphens included, stay and can make the lookup miss.
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& [mode, short_name] : GAME_MODE_SHORT_NAMES)
        if (mode == key) return std::string(short_name);
    return std::nullopt;
}

std::string display_game_mode(std::string_view gametype) {
    return game_mode_short_name(gametype).value_or(std::string(gametype));
}

std::string server_address_key(const ServerRecord& server) {
    return server.get_text("ip") + ":" + server.get_text("port");
}

FavoriteServerState favorite_state_of(const ServerRecord& server) {
    FavoriteServerState state;
    state.name = server.get_text("hostname", "Unknown Server");
    for (const auto& player : server.players()) {
        auto it = player.find("player");
        if (it != player.end() && !it->second.empty()) state.players.insert(it->second);
    }
    return state;
}

}  // namespace tarnwick
