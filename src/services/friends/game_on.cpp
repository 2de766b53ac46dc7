/*
 * Reports servers that have reached a set number of players, once per climb. The settings give the
 * threshold and whether only favourites or all servers count. check_game_on keeps the addresses
 * already told in state, which the caller has to pass to every check. Each new crossing becomes a
 * status event, and the last event carries one notice for them all.
 */
#include "services/friends/game_on.h"

#include <utility>

#include "services/core/display_text.h"
#include "services/discovery/server_display.h"
#include "services/settings/config_manager.h"

namespace tarnwick::activity {

GameOnSettings read_game_on_settings(const ConfigManager& config) {
    GameOnSettings s;
    const int players = config.get_int("Notifications", GAME_ON_PLAYERS_KEY, 0);
    s.min_players = players > 0 ? std::min(players, GAME_ON_MAX_PLAYERS) : 0;
    s.any_server = config.get("Notifications", GAME_ON_SERVERS_KEY).value_or("") == GAME_ON_ANY;
    s.suppress_ingame = config.get_boolean("Notifications", "suppress_ingame", true);
    return s;
}

namespace {

struct Crossing {
    std::string name;
    std::int64_t players = 0;
};

std::string crossing_text(const Crossing& c) {
    return c.name + " has " + std::to_string(c.players) + (c.players == 1 ? " player" : " players");
}

}  // namespace

std::vector<ActivityEvent> check_game_on(const std::vector<ServerRecord>& servers,
                                         const IsFavorite& is_favorite,
                                         const GameOnSettings& settings, bool game_running,
                                         GameOnState& state) {
    // Changed settings empty told, so servers already at the new threshold are told again. This
    // comes before the return for a threshold of 0, so switching the check off forgets them too.
    if (settings != state.settings) state = GameOnState{settings, {}};
    if (settings.min_players <= 0) return {};

    std::vector<Crossing> crossings;
    for (const ServerRecord& server : servers) {
        if (!has_address(server)) continue;
        const int port = *server_port(server);
        const std::string ip = server_ip(server);
        if (!settings.any_server && (!is_favorite || !is_favorite(ip, port))) continue;
        // A server that did not answer this time says nothing about its players.
        if (!reports_players(server)) continue;
        std::string address = ip + ":" + std::to_string(port);
        const std::int64_t players = num_players(server);
        // With a threshold of 8, successive counts of 8, 9, 7 and 8 are told at the first 8,
        // silent at 9, forgotten at 7 and told again at the last 8.
        if (players < settings.min_players) {
            state.told.erase(address);
            continue;
        }
        if (!state.told.insert(std::move(address)).second) continue;
        crossings.push_back({display_line(server_name(server, UNKNOWN_SERVER_NAME), 64), players});
    }
    // Suppression is tested only after the loop, so crossings during a game are already in told
    // and are not announced when it ends.
    if (crossings.empty() || (settings.suppress_ingame && game_running)) return {};

    std::vector<ActivityEvent> events;
    std::string text;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        events.push_back({crossing_text(crossings[i]), std::nullopt});
        if (i < GAME_ON_NAMED) text += (i ? ", " : "") + crossing_text(crossings[i]);
    }
    if (crossings.size() > GAME_ON_NAMED)
        text += " and " + std::to_string(crossings.size() - GAME_ON_NAMED) + " more";
    events.back().notice = Notice{std::string(GAME_ON_TITLE), std::move(text), true};
    return events;
}

}  // namespace tarnwick::activity
