/*
 * Turns search results and typed text into decisions and ready-made texts for a window to apply.
 * The friend and favourite checks compare the servers passed in with the map of the previous check
 * and return the changes together with a new map. Nothing is remembered here, so the caller has to
 * store that map and pass it in next time. A skipped check leaves its map unset, which is not the
 * same as an empty map, meaning that nothing was found. check_player_changes follows a simpler
 * rule with its own map of every player.
 */
#include "services/friends/activity_checks.h"

#include <algorithm>
#include <utility>

#include "services/core/display_text.h"
#include "services/core/text_trim.h"
#include "services/friends/friend_names.h"
#include "services/settings/config_manager.h"

namespace tarnwick::activity {

NotificationSettings read_notification_settings(const ConfigManager& config) {
    NotificationSettings s;
    s.notify_friend_join = config.get_boolean("Notifications", "notify_friend_join", false);
    s.notify_friend_leave = config.get_boolean("Notifications", "notify_friend_leave", false);
    s.notify_favorite_join = config.get_boolean("Notifications", "notify_favorite_join", false);
    s.notify_favorite_leave = config.get_boolean("Notifications", "notify_favorite_leave", false);
    s.notify_lobby_join = config.get_boolean("Notifications", "notify_lobby_join", true);
    s.notify_lobby_leave = config.get_boolean("Notifications", "notify_lobby_leave", true);
    s.suppress_ingame = config.get_boolean("Notifications", "suppress_ingame", true);
    return s;
}

namespace {

// This text is both shown and stored as the friend's place, so a move is noticed only when the
// text differs. Two servers with the same name look like one here.
std::string host_name_of(const ServerRecord& server) {
    return server_name(server, UNKNOWN_SERVER_NAME);
}

}  // namespace

FriendCheckResult check_friends_status(const std::vector<ServerRecord>& servers,
                                       const std::vector<std::string>& friends,
                                       const FriendMap& previous,
                                       const NotificationSettings& settings, bool game_running) {
    FriendCheckResult result;
    // Returning before active_friends is set lets the caller keep its old map, so changes made
    // during a game are found by the first check after it.
    if (settings.suppress_ingame && game_running) return result;
    if (friends.empty()) return result;

    // Matching ignores letter case, but seen and the result maps keep the spelling the server
    // reports. A listed "ann" matches the player "Ann" under the key "Ann"; a later "ANN" is a
    // different key and counts as another arrival.
    std::vector<std::string> wanted;
    for (const auto& name : friends) wanted.push_back(lower_text(name));

    // In the order first seen; a name seen again takes the later server.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& server : servers) {
        for (const auto& player : server.players()) {
            std::string name(player_name(player));
            if (name.empty()) continue;
            if (std::find(wanted.begin(), wanted.end(), lower_text(name)) == wanted.end()) continue;
            auto it = std::find_if(seen.begin(), seen.end(),
                                   [&](const auto& entry) { return entry.first == name; });
            if (it == seen.end())
                seen.emplace_back(name, host_name_of(server));
            else
                it->second = host_name_of(server);
            result.addresses[name] = server_address_key(server);
        }
    }

    // Walking seen, not a map, gives the events in the order the players were found. If previous
    // has Ann on Docks, finding her there gives nothing, and finding her on Arena gives a status
    // text without a notice.
    for (const auto& [name, host] : seen) {
        auto old = previous.find(name);
        if (old == previous.end()) {
            ActivityEvent event{"Friend " + name + " joined " + host, std::nullopt};
            if (settings.notify_friend_join)
                event.notice =
                    Notice{std::string(FRIEND_JOINED_TITLE), name + " has joined: " + host, true};
            result.events.push_back(std::move(event));
        } else if (old->second != host) {
            result.events.push_back({"Friend " + name + " moved to " + host, std::nullopt});
        }
    }

    FriendMap now(seen.begin(), seen.end());
    // Unlike an arrival, a departure gives no status text either when its setting is off. A friend
    // absent from servers counts as gone, so an empty servers list makes everyone in previous
    // leave.
    if (settings.notify_friend_leave) {
        for (const auto& [name, old_host] : previous) {
            if (now.count(name)) continue;
            result.events.push_back(
                {"Friend " + name + " left " + old_host,
                 Notice{"Friend Left", name + " has left: " + old_host, false}});
        }
    }
    result.active_friends = std::move(now);
    return result;
}

FavoriteCheckResult check_favorites_status(const std::vector<ServerRecord>& servers,
                                           const IsFavorite& is_favorite,
                                           const FavoriteMap& previous,
                                           const NotificationSettings& settings,
                                           bool game_running) {
    FavoriteCheckResult result;
    if (settings.suppress_ingame && game_running) return result;
    if (!settings.notify_favorite_join && !settings.notify_favorite_leave) return result;

    FavoriteMap now;
    for (const auto& server : servers) {
        if (!has_address(server)) continue;
        const std::string ip = server_ip(server);
        const int port = *server_port(server);
        // Calling an empty std::function throws, so it is tested first; without one, no server
        // counts as a favourite.
        if (!is_favorite || !is_favorite(ip, port)) continue;
        now[ip + ":" + std::to_string(port)] = favorite_state_of(server);
    }

    // Only addresses in both maps are compared. A favourite missing from this search yields no
    // departures and falls out of the new map, so on its return it is a first sight again and its
    // players are not announced.
    for (const auto& [address, state] : now) {
        auto old = previous.find(address);
        if (old == previous.end()) continue;  // first sight: its players are the starting point
        const std::string& server_name = state.name;
        if (settings.notify_favorite_join) {
            for (const auto& p : state.players) {
                if (old->second.players.count(p)) continue;
                result.events.push_back(
                    {"Player " + p + " joined favorite: " + server_name,
                     Notice{"Favorite Server Activity", p + " joined " + server_name, true}});
            }
        }
        if (settings.notify_favorite_leave) {
            for (const auto& p : old->second.players) {
                if (state.players.count(p)) continue;
                result.events.push_back(
                    {"Player " + p + " left favorite: " + server_name,
                     Notice{"Favorite Server Activity", p + " left " + server_name, false}});
            }
        }
    }
    result.favorites = std::move(now);
    return result;
}

Notice friends_online_notice(const std::vector<std::pair<std::string, std::string>>& playing,
                             bool play_sound) {
    std::string text;
    // With 7 friends playing and a limit of 5, the loop names the first five and the tail becomes
    // " and 2 more"; with exactly five there is no tail.
    for (std::size_t i = 0; i < playing.size() && i < FRIENDS_NAMED_AT_START; ++i) {
        if (i) text += ", ";
        text += playing[i].first + " on " + playing[i].second;
    }
    if (playing.size() > FRIENDS_NAMED_AT_START)
        text += " and " + std::to_string(playing.size() - FRIENDS_NAMED_AT_START) + " more";
    return Notice{std::string(FRIENDS_ONLINE_TITLE), std::move(text), play_sound};
}

std::optional<Notice> lobby_notice(std::string_view event_type, std::string_view player_name,
                                   const NotificationSettings& settings, bool game_running) {
    if (settings.suppress_ingame && game_running) return std::nullopt;
    std::string player(player_name);
    if (event_type == "join" && settings.notify_lobby_join)
        return Notice{"Lobby Activity", player + " joined the Lobby", true};
    if (event_type == "leave" && settings.notify_lobby_leave)
        return Notice{"Lobby Activity", player + " left the Lobby", true};
    return std::nullopt;
}

// ---- Friends list ----

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// There is no comma here, so a name that passes is_valid_friend_name also fits the comma-joined
// stored list.
constexpr std::string_view NAME_PUNCTUATION = "-_=[]{}()#.:~!$|+";
constexpr std::size_t MAX_FRIEND_NAME_LENGTH = 16;

}  // namespace

bool is_valid_friend_name(std::string_view name) {
    // The size is in bytes, which equals characters for a name that passes, because the bytes of a
    // non-ASCII letter match none of the allowed sets.
    if (name.empty() || name.size() > MAX_FRIEND_NAME_LENGTH) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) ||
               NAME_PUNCTUATION.find(c) != std::string_view::npos;
    });
}

std::string already_friend_text(std::string_view name) {
    return std::string(name) + " is already in your friends list.";
}

bool can_store_friend_name(std::string_view name) {
    return name.find(',') == std::string_view::npos;
}

std::string unstorable_friend_text(std::string_view name) {
    return std::string(name) + " cannot be added: the friends list cannot store a comma.";
}

// The order of the tests decides which text is shown. "7ann" would pass is_valid_friend_name, so
// the digit test has to come first. The duplicate test ignores letter case: "ann" is answered with
// inform when "Ann" is listed. Blank input keeps the default action, ignore.
FriendNameDecision decide_friend_name(std::string_view entered,
                                      const std::vector<std::string>& friends) {
    FriendNameDecision decision;
    decision.name = std::string(trim_unicode_space(entered));
    const std::string& name = decision.name;
    if (name.empty()) return decision;
    if (is_ascii_digit(name.front())) {
        decision.action = FriendNameDecision::Action::warn;
        decision.title = INVALID_NAME_TITLE;
        decision.message = NAME_STARTS_WITH_DIGIT_TEXT;
    } else if (!is_valid_friend_name(name)) {
        decision.action = FriendNameDecision::Action::warn;
        decision.title = INVALID_NAME_TITLE;
        decision.message = INVALID_NAME_TEXT;
    } else if (has_friend(friends, name)) {
        decision.action = FriendNameDecision::Action::inform;
        decision.title = INFO_TITLE;
        decision.message = already_friend_text(name);
    } else {
        decision.action = FriendNameDecision::Action::add;
    }
    return decision;
}

// ---- Lobby message board ----

PostDecision decide_post_message(std::string_view entered) {
    PostDecision decision;
    decision.text = std::string(trim_unicode_space(entered));
    if (decision.text.empty()) return decision;
    // UTF-8 continuation bytes start with the bits 10, which the mask 0xC0 turns into 0x80; all
    // other bytes begin a character. For "é", bytes C3 A9, the masked values are C0 and 80, so one
    // is counted. A text of 120 characters is posted, one of 121 is too long.
    std::size_t characters = std::count_if(decision.text.begin(), decision.text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    decision.action = characters > MAX_MESSAGE_LENGTH ? PostDecision::Action::too_long
                                                      : PostDecision::Action::post;
    return decision;
}

std::optional<Background> background_for_login(std::string_view status, bool red_available) {
    if (status == "error") return std::nullopt;
    if (status == "success") return Background::normal;
    return red_available ? Background::red : Background::normal;
}

PlayerChanges check_player_changes(const std::vector<ServerRecord>& servers,
                                   const FriendMap& previous,
                                   const std::vector<std::string>& friends, bool notify_join,
                                   bool notify_leave) {
    PlayerChanges changes;
    if (!notify_join && !notify_leave) {
        changes.active_players = previous;
        return changes;
    }
    changes.checked = true;
    // The map is completed before friends are examined, so a friend seen on two servers is judged
    // once, with the later host. It holds everyone, so a player already online when added as a
    // friend is not announced as having joined.
    for (const ServerRecord& server : servers) {
        const std::string host = server_name(server, "Unknown");
        for (const PlayerEntry& entry : server.players()) {
            const std::string_view name = player_name(entry);
            if (name.empty()) continue;
            changes.active_players[std::string(name)] = host;  // the later server wins
        }
    }
    // Lookups use the exact spelling: a listed "ann" does not find the player "Ann", unlike in
    // check_friends_status. A friend present in both maps gives no notice, even if the host
    // changed.
    for (const std::string& name : friends) {
        auto now = changes.active_players.find(name);
        auto before = previous.find(name);
        if (notify_join && now != changes.active_players.end() && before == previous.end())
            changes.notices.push_back(
                {std::string(FRIEND_JOINED_TITLE), name + " has joined: " + now->second, false});
        if (notify_leave && before != previous.end() && now == changes.active_players.end())
            changes.notices.push_back(
                {"Friend Left", name + " has left: " + before->second, false});
    }
    return changes;
}

}  // namespace tarnwick::activity
