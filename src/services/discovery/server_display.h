#pragma once
// What both windows show of a server's numbers and mode, by one rule: the player counts kept to a
// sane range, and the game mode's short name.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "services/discovery/server_record.h"

namespace tarnwick {

// "players/capacity", both read as player_count reads them.
std::string players_text(const ServerRecord& server);

// The short name of a game mode ("Team Deathmatch" and "TEAMDEATHMATCH" are "TDM"): the mode
// lower-cased without blanks looked up in one table; none for a mode the table does not know.
std::optional<std::string> game_mode_short_name(std::string_view gametype);
// The short name, or the mode as given when it has none.
std::string display_game_mode(std::string_view gametype);

// What the favourites check last saw of a favourite server.
struct FavoriteServerState {
    std::string name;
    std::set<std::string> players;  // non-empty player names
    bool operator==(const FavoriteServerState&) const = default;
};

// The record's name ("Unknown Server" without one) and its current non-empty player names.
FavoriteServerState favorite_state_of(const ServerRecord& server);

}  // namespace tarnwick
