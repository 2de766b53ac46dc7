#pragma once
// The player's friends, kept in the settings, and what changed about them and the favourite
// servers from one search to the next: status texts and desktop notices for the window to show.
// No window; interface thread only.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_record.h"
#include "services/friends/activity_checks.h"
#include "services/friends/game_on.h"

namespace tarnwick {

class ConfigManager;

class FriendsWatch {
  public:
    enum class Style {
        // Names compared ignoring case; friends and favourites checked, each change with a
        // status text.
        themed,
        // Names as written; every player's server kept, friends' arrivals and departures told
        // as notices only.
        classic,
    };

    FriendsWatch(std::shared_ptr<ConfigManager> config, Style style);

    // Sorted by the lower-cased form.
    const std::vector<std::string>& names() const { return names_; }
    // Reads the list from the settings again.
    void load();
    bool has(std::string_view name) const;
    enum class Added { added, already_there, unstorable };
    // Adds the name and saves the list. A name with a comma is refused: the stored list would
    // read it back as two friends.
    Added add(std::string name);
    // Removes the name at index and saves; false when there is none.
    bool remove(std::size_t index);
    // Puts the friends seen on a server first (then by name) and returns where the one at
    // selected went (-1: none).
    int order_online_first(int selected);

    // Player name -> name of the server last seen on (friends only, or every player).
    activity::FriendMap& whereabouts() { return whereabouts_; }
    const activity::FriendMap& whereabouts() const { return whereabouts_; }
    // The same names -> address ("ip:port") of that server, which tells apart servers of one
    // name.
    const activity::FriendMap& addresses() const { return addresses_; }
    // "ip:port" of a favourite server -> its name and players at the last check.
    activity::FavoriteMap& favourites() { return favourites_; }

    // After a search delivered its list (after_search: the favourites and the game-on alert
    // too) or one server answered again: what changed, in order. The notification settings are
    // read anew each time. The first check that runs tells the friends already playing in one
    // notice: they did not just arrive.
    std::vector<activity::ActivityEvent> check(const std::vector<ServerRecord>& all,
                                               bool after_search, bool game_running);

  private:
    void save() const;
    std::vector<activity::ActivityEvent> check_now(const std::vector<ServerRecord>& all,
                                                   bool after_search, bool game_running, bool& ran);
    void summarise_arrivals(std::vector<activity::ActivityEvent>& events,
                            const activity::FriendMap& before) const;

    std::shared_ptr<ConfigManager> config_;
    Style style_;
    std::vector<std::string> names_;
    activity::FriendMap whereabouts_;
    activity::FriendMap addresses_;
    activity::FavoriteMap favourites_;
    activity::GameOnState game_on_;
    bool checked_once_ = false;
};

}  // namespace tarnwick
