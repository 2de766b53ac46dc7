/*
 * Keeps the friends list and compares successive server lists to tell which friends came or went,
 * which favourites changed and whether a game is on. Each check measures the new list against the
 * state left by the previous one and then replaces that state. The style chosen at construction
 * decides how names are parsed, matched and checked. The first check that really ran is special:
 * its arrivals are folded into one notice. Changes to the list are saved at once.
 */
#include "services/browser/friends_watch.h"

#include <unordered_set>
#include <utility>

#include "services/core/log.h"
#include "services/friends/friend_names.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {
constexpr std::string_view SECTION = "Friends";
constexpr std::string_view KEY = "friend_names";
}  // namespace

FriendsWatch::FriendsWatch(std::shared_ptr<ConfigManager> config, Style style)
    : config_(std::move(config)), style_(style) {
    load();
}

// Replaces the names in memory with the stored ones. Without a settings store the list is empty.
void FriendsWatch::load() {
    const std::string stored = config_ ? config_->get(SECTION, KEY).value_or("") : "";
    if (style_ == Style::themed) {
        names_ = parse_friend_names(stored);
    } else {
        names_ = split_friend_names(stored);
        sort_friend_names(names_);
    }
}

bool FriendsWatch::has(std::string_view name) const {
    return style_ == Style::themed ? has_friend(names_, name) : has_friend_exactly(names_, name);
}

// Looks for a duplicate first, so a name already in the list gives already_there without being
// tested for storing. The list changes only when the result is added.
FriendsWatch::Added FriendsWatch::add(std::string name) {
    if (has(name)) return Added::already_there;
    if (!activity::can_store_friend_name(name)) return Added::unstorable;
    insert_friend(names_, std::move(name));
    save();
    return Added::added;
}

bool FriendsWatch::remove(std::size_t index) {
    // Also covers an empty list, where any index is out of range.
    if (index >= names_.size()) return false;
    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
    save();
    return true;
}

int FriendsWatch::order_online_first(int selected) {
    return sort_friends_online_first(names_, whereabouts_, selected);
}

// A failure is only logged: the names in memory keep the change, and add and remove still report
// success.
void FriendsWatch::save() const {
    if (!config_ || !config_->set(SECTION, KEY, join_friend_names(names_)))
        log_line("Could not save the friends list.");
}

std::vector<activity::ActivityEvent> FriendsWatch::check(const std::vector<ServerRecord>& all,
                                                         bool after_search, bool game_running) {
    const bool first = !checked_once_;
    // Copied before check_now overwrites whereabouts_, and only for the first check, the one that
    // needs it.
    const activity::FriendMap before = first ? whereabouts_ : activity::FriendMap{};
    bool ran = false;
    std::vector<activity::ActivityEvent> events = check_now(all, after_search, game_running, ran);
    if (ran && first) summarise_arrivals(events, before);
    // A check that could not run does not count as the first, so the next one that does is still
    // summarised.
    checked_once_ = checked_once_ || ran;
    if (after_search && config_) {
        const activity::GameOnSettings settings = activity::read_game_on_settings(*config_);
        if (settings.min_players > 0) {
            // With any_server set the favourites do not matter, so they are not read and the set
            // stays empty.
            const std::unordered_set<std::string> stored = settings.any_server
                                                               ? std::unordered_set<std::string>{}
                                                               : config_->get_favorite_server_set();
            for (auto& event : activity::check_game_on(
                     all,
                     [&stored](const std::string&ip, int port) {
                         return stored.count(favorite_server_entry(ip, port)) != 0;
                     },
                     settings, game_running, game_on_))
                events.push_back(std::move(event));
        } else {
            // Switched off: the state is cleared, so that switching it on again does not start
            // from an old one.
            game_on_ = {};
        }
    }
    return events;
}

// Moves the arrival notices into one. If three friends are found, all three events stay, but only
// the third carries a notice, naming all of them; it plays a sound if any of the three would have.
// The pointer to that event stays valid because the vector is not resized here.
void FriendsWatch::summarise_arrivals(std::vector<activity::ActivityEvent>& events,
                                      const activity::FriendMap& before) const {
    activity::ActivityEvent* last_arrival = nullptr;
    bool sound = false;
    for (auto& event : events) {
        if (!event.notice || event.notice->title != activity::FRIEND_JOINED_TITLE) continue;
        sound = sound || event.notice->play_sound;
        event.notice.reset();
        last_arrival = &event;
    }
    if (!last_arrival) return;
    // The classic window keeps every player's server: only friends are told of.
    std::vector<std::pair<std::string, std::string>> playing;
    for (const auto& [name, host] : whereabouts_)
        if (!before.count(name) && (style_ == Style::themed || has(name)))
            playing.emplace_back(name, host);
    // With nobody new to name, the removed notices are not replaced.
    if (!playing.empty()) last_arrival->notice = activity::friends_online_notice(playing, sound);
}

// Sets ran only when players were really compared; otherwise whereabouts_ stays as it was. The
// classic style returns before the favourites, which only the themed style checks here.
std::vector<activity::ActivityEvent> FriendsWatch::check_now(const std::vector<ServerRecord>& all,
                                                             bool after_search, bool game_running,
                                                             bool& ran) {
    if (!config_) return {};
    const activity::NotificationSettings settings = activity::read_notification_settings(*config_);
    std::vector<activity::ActivityEvent> events;
    if (style_ == Style::classic) {
        activity::PlayerChanges changes = activity::check_player_changes(
            all, whereabouts_, names_, settings.notify_friend_join, settings.notify_friend_leave);
        if (!changes.checked) return events;
        ran = true;
        for (activity::Notice& notice : changes.notices)
            events.push_back({std::string(), std::move(notice)});
        whereabouts_ = std::move(changes.active_players);
        return events;
    }
    activity::FriendCheckResult friends =
        activity::check_friends_status(all, names_, whereabouts_, settings, game_running);
    events = std::move(friends.events);
    // Without a new map the old one is kept, so the next check compares with the last good state.
    // Events that came along are still returned.
    if (friends.active_friends) {
        ran = true;
        whereabouts_ = std::move(*friends.active_friends);
        addresses_ = std::move(friends.addresses);
    }
    if (!after_search) return events;
    // Read once for the whole list: there may be thousands of each.
    const std::unordered_set<std::string> stored = config_->get_favorite_server_set();
    activity::FavoriteCheckResult favourites = activity::check_favorites_status(
        all,
        [&stored](const std::string& ip, int port) {
            return stored.count(favorite_server_entry(ip, port)) != 0;
        },
        favourites_, settings, game_running);
    for (auto& event : favourites.events) events.push_back(std::move(event));
    // Like the friends, the favourites keep their earlier state when the check brings none.
    if (favourites.favorites) favourites_ = std::move(*favourites.favorites);
    return events;
}

}  // namespace tarnwick
