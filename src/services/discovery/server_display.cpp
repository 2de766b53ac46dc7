/*
 * Turns a server record into what the windows show, a player count text and a short game mode, and
 * into the state by which a favourite server is compared between checks. Values are read through
 * the functions of server_record.h, so missing keys are already replaced there.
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

std::string players_text(const ServerRecord& server) {
    return std::to_string(num_players(server)) + "/" + std::to_string(max_players(server));
}

std::optional<std::string> game_mode_short_name(std::string_view gametype) {
    // Only ASCII letters matter for the table's keys.
    std::string key;
    // "Team Deathmatch" becomes "teamdeathmatch" and finds "TDM". Only the space character is
    // dropped; a tab or hyphen stays in the key and prevents a match.
    for (char c : gametype) {
        if (c == ' ') continue;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& [mode, short_name] : GAME_MODE_SHORT_NAMES)
        if (mode == key) return std::string(short_name);
    return std::nullopt;
}

std::string display_game_mode(std::string_view gametype) {
    return game_mode_short_name(gametype).value_or(std::string(gametype));
}

FavoriteServerState favorite_state_of(const ServerRecord& server) {
    FavoriteServerState state;
    state.name = server_name(server, "Unknown Server");
    // The set drops repeated names and ignores the reply's order, so a mere reshuffle of players
    // leaves two states equal.
    for (const auto& player : server.players())
        if (const std::string_view name = player_name(player); !name.empty())
            state.players.emplace(name);
    return state;
}

}  // namespace tarnwick
