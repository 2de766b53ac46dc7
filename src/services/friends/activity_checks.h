#pragma once
// The themed window's activity rules without a window: the friend and favourite checks after a
// search, the lobby join/leave notices, the friend-name rule and the message length rule. Each
// returns what to show (status texts, desktop notices, boxes) and the window applies it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_display.h"
#include "services/discovery/server_record.h"

namespace tarnwick {
class ConfigManager;
}

namespace tarnwick::activity {

// Section Notifications, read anew before every check.
struct NotificationSettings {
    bool notify_friend_join = false;
    bool notify_friend_leave = false;
    bool notify_favorite_join = false;
    bool notify_favorite_leave = false;
    bool notify_lobby_join = true;
    bool notify_lobby_leave = true;
    bool suppress_ingame = true;
};
NotificationSettings read_notification_settings(const ConfigManager& config);

// A desktop notification; arrivals come with the radio sound.
struct Notice {
    std::string title;
    std::string message;
    bool play_sound = false;
    bool operator==(const Notice&) const = default;
};

// One change: its status text and, when the settings ask for it, a notice.
struct ActivityEvent {
    std::string status;
    std::optional<Notice> notice;
    bool operator==(const ActivityEvent&) const = default;
};

inline constexpr std::string_view UNKNOWN_SERVER_NAME = "Unknown Server";
inline constexpr std::string_view FRIEND_JOINED_TITLE = "Friend Joined";
inline constexpr std::string_view FRIENDS_ONLINE_TITLE = "Friends Online";
// Named in the one notice of the first check; the rest are counted.
inline constexpr std::size_t FRIENDS_NAMED_AT_START = 5;

// Friend name as the server reports it -> host name of the server it was last seen on.
using FriendMap = std::map<std::string, std::string>;
// "ip:port" of a favourite server -> its name and players at the last check.
using FavoriteMap = std::map<std::string, FavoriteServerState>;

struct FriendCheckResult {
    // None when the check was skipped (game running with suppression, no friends): the window
    // keeps its map as it is.
    std::optional<FriendMap> active_friends;
    // The same friends -> address ("ip:port") of that server: names need not be unique.
    FriendMap addresses;
    std::vector<ActivityEvent> events;
};

FriendCheckResult check_friends_status(const std::vector<ServerRecord>& servers,
                                       const std::vector<std::string>& friends,
                                       const FriendMap& previous,
                                       const NotificationSettings& settings, bool game_running);

struct FavoriteCheckResult {
    // None when the check was skipped (game running with suppression, both settings off).
    std::optional<FavoriteMap> favorites;
    std::vector<ActivityEvent> events;
};

using IsFavorite = std::function<bool(const std::string& ip, int port)>;

FavoriteCheckResult check_favorites_status(const std::vector<ServerRecord>& servers,
                                           const IsFavorite& is_favorite,
                                           const FavoriteMap& previous,
                                           const NotificationSettings& settings, bool game_running);

// The classic window's rule: where every player is now, and the friends (names as written) who
// came and went since previous, as notices without sound or status text.
struct PlayerChanges {
    bool checked = false;  // false: both notices off, the map stays as it was
    FriendMap active_players;
    std::vector<Notice> notices;
};
PlayerChanges check_player_changes(const std::vector<ServerRecord>& servers,
                                   const FriendMap& previous,
                                   const std::vector<std::string>& friends, bool notify_join,
                                   bool notify_leave);

// The first check after a start finds every friend already playing: one notice tells who
// plays where ("Ann on Docks, Bob on Pro League and 2 more"), not one arrival each.
Notice friends_online_notice(const std::vector<std::pair<std::string, std::string>>& playing,
                             bool play_sound);

// Notice for a lobby "join" or "leave", or none (setting off, suppressed, other event).
std::optional<Notice> lobby_notice(std::string_view event_type, std::string_view player_name,
                                   const NotificationSettings& settings, bool game_running);

// ---- Friends list ----

// Letters, digits and - _ = [ ] { } ( ) # . : ~ ! $ | +, 1 to 16 of them.
bool is_valid_friend_name(std::string_view name);

inline constexpr std::string_view INVALID_NAME_TITLE = "Invalid Name";
inline constexpr std::string_view NAME_STARTS_WITH_DIGIT_TEXT = "Name cannot start with a number.";
inline constexpr std::string_view INVALID_NAME_TEXT =
    "Invalid name format.\n"
    "Allowed: A-Z, 0-9, - _ = [ ] { } ( ) # . : ~ ! $ | +\n"
    "Length: 1-16 characters.";
inline constexpr std::string_view INFO_TITLE = "Info";
std::string already_friend_text(std::string_view name);

// A server may report a name with a comma, which the stored list (joined by ",") would split
// into two friends on the next start.
bool can_store_friend_name(std::string_view name);
std::string unstorable_friend_text(std::string_view name);

// What to do with a name typed into "Add Friend".
struct FriendNameDecision {
    enum class Action { ignore, warn, inform, add };
    Action action = Action::ignore;
    std::string name;     // trimmed entry
    std::string title;    // of the box for warn and inform
    std::string message;  // of the box for warn and inform
};
FriendNameDecision decide_friend_name(std::string_view entered,
                                      const std::vector<std::string>& friends);

// ---- Lobby message board ----

inline constexpr std::size_t MAX_MESSAGE_LENGTH = 120;
inline constexpr std::string_view POST_PROMPT_TEXT = "Enter your message (max 120 chars):";
inline constexpr std::string_view POST_PROMPT_TITLE = "Post Message";
inline constexpr std::string_view MESSAGE_TOO_LONG_TEXT =
    "Message is too long. Limit is 120 characters.";
inline constexpr std::string_view MESSAGE_TOO_LONG_TITLE = "Error";
inline constexpr std::string_view POST_REFUSED_TITLE = "Rate Limit or Error";

struct PostDecision {
    enum class Action { ignore, too_long, post };
    Action action = Action::ignore;
    std::string text;  // trimmed entry
};
// Length counted in characters (UTF-8 code points), not bytes.
PostDecision decide_post_message(std::string_view entered);

// ---- Background after a lobby login ----

enum class Background { normal, red };
// The picture a login result asks for: none for "error" (left as it is), normal for "success",
// red otherwise, or normal when the red picture is missing.
std::optional<Background> background_for_login(std::string_view status, bool red_available);

}  // namespace tarnwick::activity
