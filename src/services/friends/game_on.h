#pragma once
// The "game on" alert: a notice when a server (a favourite, or any) reaches a number of players
// the player chose, once until it drops below that number again. No window.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_record.h"
#include "services/friends/activity_checks.h"

namespace tarnwick {
class ConfigManager;
}

namespace tarnwick::activity {

// Section Notifications. "0" (or anything not a positive number) turns the alert off.
inline constexpr std::string_view GAME_ON_PLAYERS_KEY = "game_on_players";
// "favorites" (the default) or "any".
inline constexpr std::string_view GAME_ON_SERVERS_KEY = "game_on_servers";
inline constexpr std::string_view GAME_ON_FAVORITES = "favorites";
inline constexpr std::string_view GAME_ON_ANY = "any";
// The largest number the settings take: no server of this game holds more.
inline constexpr int GAME_ON_MAX_PLAYERS = 64;

inline constexpr std::string_view GAME_ON_TITLE = "Game On";
// Servers named in one notice; the rest are counted.
inline constexpr std::size_t GAME_ON_NAMED = 3;

struct GameOnSettings {
    int min_players = 0;  // 0: off
    bool any_server = false;
    bool suppress_ingame = true;
    bool operator==(const GameOnSettings&) const = default;
};
GameOnSettings read_game_on_settings(const ConfigManager& config);

// What the alert remembers between searches: the servers ("ip:port") already told of, under
// the settings they were told with.
struct GameOnState {
    GameOnSettings settings;
    std::set<std::string> told;
};

// After a search: the servers of servers that reached settings.min_players and were not told
// of yet give one event (a status text each, one notice for all of them, with the radio sound).
// A server seen below the number may be told of again; one that did not answer keeps its place.
// Changed settings start over: every server at the number counts as new. While the game runs
// with suppression on, the crossings are kept but nothing is told.
std::vector<ActivityEvent> check_game_on(const std::vector<ServerRecord>& servers,
                                         const IsFavorite& is_favorite,
                                         const GameOnSettings& settings, bool game_running,
                                         GameOnState& state);

}  // namespace tarnwick::activity
