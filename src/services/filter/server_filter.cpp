/*
 * Decides which servers a filter lets through, words the resulting count, and moves the filter to
 * and from the settings. filter_servers runs match_server over the full list and returns positions
 * in it, not records, so the caller's list stays as it is. Loading and saving both go through
 * normalized, which keeps the text length and ping limit within bounds on either side.
 */
#include "services/filter/server_filter.h"

#include <algorithm>

#include "services/core/display_text.h"
#include "services/discovery/server_display.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {

// The needle must already be lower-cased; match_server does that once per server, while each
// haystack is folded here.
bool contains_folded(std::string_view haystack, const std::string& folded_needle) {
    return lower_text(haystack).find(folded_needle) != std::string::npos;
}

}  // namespace

bool ServerFilter::active() const {
    return !text.empty() || hide_empty || hide_full || hide_password || max_ping > 0;
}

FilterMatch match_server(const ServerRecord& server, const ServerFilter& filter) {
    FilterMatch result;
    // The result starts as not shown, so each early return hides the server. The switches come
    // before the text: a matching name cannot bring back a server they hide.
    if (filter.hide_empty && num_players(server) == 0) return result;
    if (filter.hide_full && at_capacity(server)) return result;
    if (filter.hide_password && is_locked(server)) return result;
    if (filter.max_ping > 0) {
        // A missing or negative ping fails any limit. The limit itself passes: with 100, a ping of
        // 100 is shown and 101 is not.
        auto ping = ping_ms(server);
        if (!ping || *ping < 0 || *ping > filter.max_ping) return result;
    }
    if (filter.text.empty()) {
        result.shown = true;
        return result;
    }
    const std::string needle = lower_text(filter.text);
    const std::string gametype = game_type(server);
    // The server's own fields are tried before its players, so result.player stays empty when one
    // of them matches. The game type is tried both as sent and as displayed.
    if (contains_folded(server_name(server), needle) || contains_folded(map_name(server), needle) ||
        contains_folded(gametype, needle) || contains_folded(display_game_mode(gametype), needle)) {
        result.shown = true;
        return result;
    }
    for (const PlayerEntry& player : server.players()) {
        const std::string_view name = player_name(player);
        if (contains_folded(name, needle)) {
            result.shown = true;
            result.player = std::string(name);
            return result;
        }
    }
    return result;
}

FilteredList filter_servers(const std::vector<ServerRecord>& servers, const ServerFilter& filter) {
    FilteredList list;
    list.indices.reserve(servers.size());
    list.players.reserve(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        FilterMatch match = match_server(servers[i], filter);
        if (!match.shown) continue;
        // Pushed as a pair, so players[n] always belongs to the server at indices[n].
        list.indices.push_back(i);
        list.players.push_back(std::move(match.player));
    }
    return list;
}

std::string showing_text(std::size_t shown, std::size_t total) {
    return "Showing " + std::to_string(shown) + " of " + std::to_string(total) + " servers";
}

std::string with_showing_text(std::string_view base, bool filter_active, std::size_t shown,
                              std::size_t total) {
    if (!filter_active) return std::string(base);
    std::string count = showing_text(shown, total) + ".";
    if (base.empty()) return count;
    return std::string(base) + " " + count;
}

ServerFilter normalized(ServerFilter filter) {
    filter.text = std::string(cut_utf8(filter.text, FILTER_TEXT_MAX));
    // A limit of -5 becomes 0 (off) and 20000 becomes 9999.
    filter.max_ping = std::clamp(filter.max_ping, 0, FILTER_PING_MAX);
    return filter;
}

ServerFilter load_filter(const ConfigManager& config) {
    ServerFilter filter;
    filter.text = config.get(FILTER_SECTION, "text", "").value_or("");
    filter.hide_empty = config.get_boolean(FILTER_SECTION, "hide_empty", false);
    filter.hide_full = config.get_boolean(FILTER_SECTION, "hide_full", false);
    filter.hide_password = config.get_boolean(FILTER_SECTION, "hide_password", false);
    filter.max_ping = config.get_int(FILTER_SECTION, "max_ping", 0);
    return normalized(std::move(filter));
}

bool save_filter(ConfigManager& config, const ServerFilter& filter) {
    // Normalized again, since the caller's filter may not have been; the file then holds what
    // load_filter would return.
    const ServerFilter clean = normalized(filter);
    auto flag = [](bool on) { return std::string(on ? "True" : "False"); };
    return config.set_many(FILTER_SECTION, {{"text", clean.text},
                                            {"hide_empty", flag(clean.hide_empty)},
                                            {"hide_full", flag(clean.hide_full)},
                                            {"hide_password", flag(clean.hide_password)},
                                            {"max_ping", std::to_string(clean.max_ping)}});
}

int next_ping_limit(int current) {
    // Relies on the steps being in ascending order: 120 goes to 150, while 250 or more finds no
    // larger step and turns the limit off.
    for (int step : FILTER_PING_STEPS)
        if (step > current) return step;
    return 0;
}

}  // namespace tarnwick
