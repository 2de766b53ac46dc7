/*
 * Checks the rules that turn two successive views of the game servers into status lines and
 * notices, and the smaller decisions on friend names, posts and the login background. The friend,
 * favourite and player checks take the previous map as an argument and hand back the next one, so
 * a test supplies its own "before" state instead of relying on an earlier case. For friends and
 * favourites the returned map is optional: no value means the check did not run and the old map
 * still holds, while an empty map means it ran and found nobody. Event lists are compared as
 * vectors, so their order is part of what is pinned.
 */
#include "services/friends/activity_checks.h"

#include <gtest/gtest.h>

#include <set>

#include "services/friends/friend_names.h"
#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick::activity {
namespace {

// Builds one search result the way the checks receive it. Each player becomes a row with a name
// and a fixed score, because only the names matter to these tests.
ServerRecord server(const char* ip, int port, const char* hostname,
                    std::vector<std::string> players) {
    ServerRecord r;
    r.set("ip", ip);
    r.set("port", port);
    // A null hostname leaves the field absent rather than empty, which is how the cases reach the
    // "Unknown Server" and "Unknown" fallbacks.
    if (hostname) r.set("hostname", hostname);
    PlayerList list;
    for (auto& p : players) list.push_back({{"player", p}, {"score", "0"}});
    r.set_players(std::move(list));
    return r;
}

// Sets only the friend and favourite switches. suppress_ingame keeps its default, and the cases
// that pass game_running as true expect no check, so they depend on that default being on.
NotificationSettings all_on() {
    NotificationSettings s;
    s.notify_friend_join = s.notify_friend_leave = true;
    s.notify_favorite_join = s.notify_favorite_leave = true;
    return s;
}

// Drops the notices so that a test can compare the status texts alone.
std::vector<std::string> statuses(const std::vector<ActivityEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.status);
    return out;
}

TEST(FriendCheck, Cases) {
    // Letter case is mixed on purpose: the servers below report "alpha" and "CHARLIE", which must
    // still match these entries.
    const std::vector<std::string> friends{"Alpha", "bravo", "Charlie"};
    NotificationSettings no_leave = all_on();
    no_leave.notify_friend_leave = false;
    NotificationSettings no_join = all_on();
    no_join.notify_friend_join = false;

    struct Case {
        const char* what;
        std::vector<ServerRecord> servers;
        FriendMap previous;
        NotificationSettings settings;
        bool game_running;
        // std::nullopt expects a skipped check; FriendMap{} expects one that ran and found no
        // friend online. Mixing them up would hide the difference between "keep the old map" and
        // "everybody left".
        std::optional<FriendMap> expected_map;
        std::vector<ActivityEvent> expected_events;
    };
    // In the move case the previous map has Alpha and bravo both on Two. Alpha is now on One,
    // which gives a status without a notice, and bravo is still on Two, which gives nothing.
    // Turning off the join setting removes only the notice and keeps the status, but turning off
    // the leave setting removes the whole event; in both cases the map is still updated. A friend
    // seen on two servers yields one event, for the later server.
    const Case cases[] = {
        {"first check announces every friend already playing",
         {server("1.1.1.1", 1, "One", {"Alpha", "x"}), server("2.2.2.2", 2, "Two", {"bravo"})},
         {},
         all_on(),
         false,
         FriendMap{{"Alpha", "One"}, {"bravo", "Two"}},
         {{"Friend Alpha joined One", Notice{"Friend Joined", "Alpha has joined: One", true}},
          {"Friend bravo joined Two", Notice{"Friend Joined", "bravo has joined: Two", true}}}},
        {"join without the setting is only a status",
         {server("1.1.1.1", 1, "One", {"Alpha"})},
         {},
         no_join,
         false,
         FriendMap{{"Alpha", "One"}},
         {{"Friend Alpha joined One", std::nullopt}}},
        {"moved without notice, unchanged silent",
         {server("1.1.1.1", 1, "One", {"Alpha"}), server("2.2.2.2", 2, "Two", {"bravo"})},
         {{"Alpha", "Two"}, {"bravo", "Two"}},
         all_on(),
         false,
         FriendMap{{"Alpha", "One"}, {"bravo", "Two"}},
         {{"Friend Alpha moved to One", std::nullopt}}},
        {"left with notify_friend_leave on",
         {server("1.1.1.1", 1, "One", {})},
         {{"Alpha", "One"}},
         all_on(),
         false,
         FriendMap{},
         {{"Friend Alpha left One", Notice{"Friend Left", "Alpha has left: One", false}}}},
        {"left not reported at all with notify_friend_leave off",
         {server("1.1.1.1", 1, "One", {})},
         {{"Alpha", "One"}},
         no_leave,
         false,
         FriendMap{},
         {}},
        {"case-insensitive match keeps the reported spelling",
         {server("1.1.1.1", 1, "One", {"alpha", "CHARLIE"})},
         {},
         all_on(),
         false,
         FriendMap{{"CHARLIE", "One"}, {"alpha", "One"}},
         {{"Friend alpha joined One", Notice{"Friend Joined", "alpha has joined: One", true}},
          {"Friend CHARLIE joined One", Notice{"Friend Joined", "CHARLIE has joined: One", true}}}},
        {"a name on two servers keeps the later one",
         {server("1.1.1.1", 1, "One", {"Alpha"}), server("2.2.2.2", 2, nullptr, {"Alpha"})},
         {},
         all_on(),
         false,
         FriendMap{{"Alpha", "Unknown Server"}},
         {{"Friend Alpha joined Unknown Server",
           Notice{"Friend Joined", "Alpha has joined: Unknown Server", true}}}},
        {"suppressed while the game runs: map untouched",
         {server("1.1.1.1", 1, "One", {"Alpha"})},
         {{"bravo", "Two"}},
         all_on(),
         true,
         std::nullopt,
         {}},
    };
    // The map and the events are checked separately, since a case can be right in one and wrong in
    // the other; the case text names the failing row.
    for (const auto& c : cases) {
        FriendCheckResult r =
            check_friends_status(c.servers, friends, c.previous, c.settings, c.game_running);
        EXPECT_EQ(r.active_friends, c.expected_map) << c.what;
        EXPECT_EQ(r.events, c.expected_events) << c.what;
    }
}

// Covers the two conditions that decide whether the friend check runs at all: suppression needs
// both the setting and a running game, and an empty friends list skips the check.
TEST(FriendCheck, RunsWhileGameRunsWhenNotSuppressedAndSkipsWithoutFriends) {
    NotificationSettings s = all_on();
    s.suppress_ingame = false;
    auto servers = std::vector<ServerRecord>{server("1.1.1.1", 1, "One", {"Alpha"})};
    // The list holds "alpha" but the status must say "Alpha": the spelling comes from the server,
    // not from the stored list.
    auto r = check_friends_status(servers, {"alpha"}, {}, s, true);
    ASSERT_TRUE(r.active_friends);
    EXPECT_EQ(statuses(r.events), std::vector<std::string>{"Friend Alpha joined One"});

    // No friends: the map is left as it was, so a removed name stays until a real check.
    r = check_friends_status(servers, {}, {{"Alpha", "One"}}, all_on(), false);
    EXPECT_FALSE(r.active_friends);
    EXPECT_TRUE(r.events.empty());
}

TEST(FavoriteCheck, Cases) {
    auto fav = [](const std::string& ip, int port) { return ip == "1.1.1.1" && port == 1; };
    NotificationSettings joins_only = all_on();
    joins_only.notify_favorite_leave = false;
    NotificationSettings leaves_only = all_on();
    leaves_only.notify_favorite_join = false;
    NotificationSettings both_off = all_on();
    both_off.notify_favorite_join = both_off.notify_favorite_leave = false;
    // The key is the address as "ip:port"; the value holds the hostname and the players seen last
    // time.
    const FavoriteMap before{{"1.1.1.1:1", {"One", {"a", "b"}}}};

    struct Case {
        const char* what;
        std::vector<ServerRecord> servers;
        FavoriteMap previous;
        NotificationSettings settings;
        bool game_running;
        // As with friends, std::nullopt means the check was skipped and an empty map means it ran
        // without finding a favourite.
        std::optional<FavoriteMap> expected_map;
        std::vector<ActivityEvent> expected_events;
    };
    // From {a, b} to {a, c} the check reports c as joined and then b as left, joins first. A
    // favourite with no earlier entry only fills the map, otherwise everybody already playing
    // would be announced; its blank player name is dropped. Listing the same players as b, a is no
    // change. A favourite missing from the search loses its entry without leave events, so its
    // return counts as a first sight. With both settings off the check is skipped, whereas a
    // single one off still updates the map.
    const Case cases[] = {
        {"first sight gives no notices",
         {server("1.1.1.1", 1, "One", {"a", ""}), server("2.2.2.2", 2, "Two", {"z"})},
         {},
         all_on(),
         false,
         FavoriteMap{{"1.1.1.1:1", {"One", {"a"}}}},
         {}},
        {"joins and leaves with both settings on",
         {server("1.1.1.1", 1, "One", {"a", "c"})},
         before,
         all_on(),
         false,
         FavoriteMap{{"1.1.1.1:1", {"One", {"a", "c"}}}},
         {{"Player c joined favorite: One",
           Notice{"Favorite Server Activity", "c joined One", true}},
          {"Player b left favorite: One",
           Notice{"Favorite Server Activity", "b left One", false}}}},
        {"joins only",
         {server("1.1.1.1", 1, "One", {"a", "c"})},
         before,
         joins_only,
         false,
         FavoriteMap{{"1.1.1.1:1", {"One", {"a", "c"}}}},
         {{"Player c joined favorite: One",
           Notice{"Favorite Server Activity", "c joined One", true}}}},
        {"leaves only",
         {server("1.1.1.1", 1, "One", {"a", "c"})},
         before,
         leaves_only,
         false,
         FavoriteMap{{"1.1.1.1:1", {"One", {"a", "c"}}}},
         {{"Player b left favorite: One",
           Notice{"Favorite Server Activity", "b left One", false}}}},
        {"unchanged players produce nothing",
         {server("1.1.1.1", 1, "One", {"b", "a"})},
         before,
         all_on(),
         false,
         before,
         {}},
        {"a favourite absent from the search is forgotten",
         {server("2.2.2.2", 2, "Two", {"z"})},
         before,
         all_on(),
         false,
         FavoriteMap{},
         {}},
        {"both settings off leave the map as it was",
         {server("1.1.1.1", 1, "One", {"c"})},
         before,
         both_off,
         false,
         std::nullopt,
         {}},
        {"suppressed while the game runs",
         {server("1.1.1.1", 1, "One", {"c"})},
         before,
         all_on(),
         true,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        FavoriteCheckResult r =
            check_favorites_status(c.servers, fav, c.previous, c.settings, c.game_running);
        EXPECT_EQ(r.favorites, c.expected_map) << c.what;
        EXPECT_EQ(r.events, c.expected_events) << c.what;
    }
}

// A record needs an IP and a numeric port to have a key in the map. One record here has no port
// and the other has one that is not a number.
TEST(FavoriteCheck, RecordsWithoutAddressAreSkipped) {
    ServerRecord no_port;
    no_port.set("ip", "1.1.1.1");
    ServerRecord bad_port = server("1.1.1.1", 1, "One", {"a"});
    bad_port.set("port", "x");
    int asked = 0;
    // Counts the calls and answers true, so a record that got this far would be kept as a
    // favourite and show up in the map too. Zero calls proves the skip happens before the
    // predicate is asked.
    auto fav = [&](const std::string&, int) { return ++asked, true; };
    auto r = check_favorites_status({no_port, bad_port}, fav, {}, all_on(), false);
    // The map is present but empty: the check did run, it just had no usable record.
    ASSERT_TRUE(r.favorites);
    EXPECT_TRUE(r.favorites->empty());
    EXPECT_EQ(asked, 0);
}

TEST(LobbyNotice, SettingsAndSuppression) {
    // Left at its defaults, which must have both lobby switches and suppress_ingame on for the
    // expectations below to hold.
    NotificationSettings on;
    NotificationSettings off;
    off.notify_lobby_join = off.notify_lobby_leave = false;
    NotificationSettings not_suppressed;
    not_suppressed.suppress_ingame = false;

    EXPECT_EQ(lobby_notice("join", "Wraith", on, false),
              (Notice{"Lobby Activity", "Wraith joined the Lobby", true}));
    // The last field of the notice is true for a lobby leave as well, unlike friend and favourite
    // leaves, where it is false.
    EXPECT_EQ(lobby_notice("leave", "Wraith", on, false),
              (Notice{"Lobby Activity", "Wraith left the Lobby", true}));
    EXPECT_FALSE(lobby_notice("join", "Wraith", off, false));
    EXPECT_FALSE(lobby_notice("leave", "Wraith", off, false));
    // Same call as the first one except that the game is running, which alone is enough to drop
    // the notice; the next line shows it return once suppress_ingame is off.
    EXPECT_FALSE(lobby_notice("join", "Wraith", on, true));
    EXPECT_TRUE(lobby_notice("join", "Wraith", not_suppressed, true));
    // A kind other than "join" or "leave" gives no notice, even with everything switched on.
    EXPECT_FALSE(lobby_notice("other", "Wraith", on, false));
}

TEST(NotificationSettingsStore, DefaultsWhenAbsentAndStoredValues) {
    // Declared before the config so that it is destroyed after it.
    test::TempPublicFolder folder;
    ConfigManager config;
    // A new file holds "True" for all of them.
    NotificationSettings s = read_notification_settings(config);
    EXPECT_TRUE(s.notify_friend_join && s.notify_friend_leave && s.notify_favorite_join &&
                s.notify_favorite_leave && s.notify_lobby_join && s.notify_lobby_leave &&
                s.suppress_ingame);
    // One value is stored as a bool and the other as the word "off"; both must read back as false.
    config.set("Notifications", "notify_friend_leave", false);
    config.set("Notifications", "suppress_ingame", "off");
    // The settings are a snapshot held by value, so they have to be read again to pick up the two
    // changes.
    s = read_notification_settings(config);
    EXPECT_FALSE(s.notify_friend_leave);
    EXPECT_FALSE(s.suppress_ingame);
}

// Surrounding blanks are trimmed before the rule applies, so "  Wraith  " is fine while "two
// words" is not, and input that is blank after trimming is ignored without a message. Sixteen
// characters pass and seventeen fail, whether they are letters or symbols. A leading digit has its
// own text, even when the rest of the name is valid. The accented letter in the "caf" case falls
// outside the allowed ASCII set.
TEST(FriendName, Rule) {
    struct Case {
        const char* entered;
        FriendNameDecision::Action action;
        std::string_view message;
    } cases[] = {
        {"[AB]-cd12-EF34-g", FriendNameDecision::Action::add, ""},  // 16 characters
        {"  Wraith  ", FriendNameDecision::Action::add, ""},
        {"a_=[]{}()#.:~!$|+", FriendNameDecision::Action::warn, INVALID_NAME_TEXT},  // 17
        {"a_=[]{}()#.:~!$|", FriendNameDecision::Action::add, ""},
        {"12345", FriendNameDecision::Action::warn, NAME_STARTS_WITH_DIGIT_TEXT},
        {"1abc", FriendNameDecision::Action::warn, NAME_STARTS_WITH_DIGIT_TEXT},
        {"abcdefghijklmnopq", FriendNameDecision::Action::warn, INVALID_NAME_TEXT},
        {"two words", FriendNameDecision::Action::warn, INVALID_NAME_TEXT},
        {"me@home", FriendNameDecision::Action::warn, INVALID_NAME_TEXT},
        {"caf\xc3\xa9", FriendNameDecision::Action::warn, INVALID_NAME_TEXT},
        {"   ", FriendNameDecision::Action::ignore, ""},
        {"", FriendNameDecision::Action::ignore, ""},
        {"ALPHA", FriendNameDecision::Action::inform, "ALPHA is already in your friends list."},
    };
    // Stored in lower case, so entering "ALPHA" shows that duplicates are found without regard to
    // case; the message repeats the name as entered.
    const std::vector<std::string> friends{"alpha"};
    for (const auto& c : cases) {
        FriendNameDecision d = decide_friend_name(c.entered, friends);
        EXPECT_EQ(d.action, c.action) << c.entered;
        EXPECT_EQ(d.message, c.message) << c.entered;
        // Only the warn and inform decisions have their title checked; add and ignore are compared
        // by action and message alone.
        if (d.action == FriendNameDecision::Action::warn) {
            EXPECT_EQ(d.title, "Invalid Name");
        } else if (d.action == FriendNameDecision::Action::inform) {
            EXPECT_EQ(d.title, "Info");
        }
    }
    // Pins the user-facing text itself. The rows above compare against the constant, so they would
    // still pass if its wording drifted from the rule.
    EXPECT_EQ(INVALID_NAME_TEXT,
              "Invalid name format.\nAllowed: A-Z, 0-9, - _ = [ ] { } ( ) # . : ~ ! $ | +\n"
              "Length: 1-16 characters.");
}

TEST(FriendList, NamesWithACommaCannotBeStored) {
    // A reported name with a comma would come back as two friends.
    EXPECT_FALSE(can_store_friend_name("Smith, J"));
    // Brackets, common in clan tags, do not clash with the comma that separates stored names.
    EXPECT_TRUE(can_store_friend_name("[FC]Smith"));
}

TEST(PostMessage, LengthRule) {
    // The longest text that may be posted and one character more.
    std::string exact(120, 'x');
    std::string over(121, 'x');
    // 120 two-byte characters are 240 bytes but still 120 characters.
    std::string wide;
    // Each pass adds one two-byte UTF-8 character, so counting bytes would wrongly refuse this
    // text.
    for (int i = 0; i < 120; ++i) wide += "\xc3\xa9";
    struct Case {
        std::string entered;
        PostDecision::Action action;
    } cases[] = {
        {exact, PostDecision::Action::post},
        {"  " + exact + "\t", PostDecision::Action::post},
        {over, PostDecision::Action::too_long},
        {wide, PostDecision::Action::post},
        {wide + "x", PostDecision::Action::too_long},
        {"    ", PostDecision::Action::ignore},
        {"", PostDecision::Action::ignore},
    };
    // The padded row is 123 bytes long but posts, because blanks are trimmed before the length is
    // measured. A failure prints the size, as the long texts look alike.
    for (const auto& c : cases)
        EXPECT_EQ(decide_post_message(c.entered).action, c.action) << c.entered.size();
    EXPECT_EQ(decide_post_message("  hi there ").text, "hi there");
}

TEST(LoginBackground, Choice) {
    // No value means this login result picks no background at all, which differs from picking the
    // normal one.
    EXPECT_EQ(background_for_login("error", true), std::nullopt);
    EXPECT_EQ(background_for_login("success", true), Background::normal);
    // A failed login turns the background red only when the second argument is true; otherwise it
    // gets the normal one.
    EXPECT_EQ(background_for_login("auth_failed", true), Background::red);
    EXPECT_EQ(background_for_login("auth_failed", false), Background::normal);
}

// The classic window's rule: every player's server, friends' arrivals and departures.
TEST(PlayerChanges, FriendsComeAndGo) {
    const std::vector<std::string> friends{"Ann", "Bob", "Cy"};
    // Ann is on two servers, Zed is not a friend, one name is blank and the third server has no
    // hostname, so one search covers four edge cases.
    const std::vector<ServerRecord> servers{server("1.0.0.1", 1, "One", {"Ann", "Zed", ""}),
                                            server("1.0.0.2", 2, "Two", {"Ann"}),
                                            server("1.0.0.3", 3, nullptr, {"Bob"})};
    // Here the last field is false for arrivals and departures alike, unlike in the friend check
    // above.
    auto notice = [](const char* title, std::string text) {
        return Notice{title, std::move(text), false};
    };

    PlayerChanges first = check_player_changes(servers, {}, friends, true, true);
    EXPECT_TRUE(first.checked);
    // The map holds all named players, not only friends: Zed is in it but gets no notice. Ann ends
    // on Two, the later server, and the missing hostname reads "Unknown", not "Unknown Server".
    EXPECT_EQ(first.active_players,
              (FriendMap{{"Ann", "Two"}, {"Bob", "Unknown"}, {"Zed", "One"}}));
    EXPECT_EQ(first.notices,
              (std::vector<Notice>{notice("Friend Joined", "Ann has joined: Two"),
                                   notice("Friend Joined", "Bob has joined: Unknown")}));

    // Ann moves (not announced), Bob leaves, Cy arrives.
    const std::vector<ServerRecord> later{server("1.0.0.1", 1, "One", {"Ann", "Cy"})};
    // Feeds the first result back in as the previous state. Departures come before arrivals here,
    // the reverse of the favourites check.
    PlayerChanges second = check_player_changes(later, first.active_players, friends, true, true);
    EXPECT_EQ(second.notices, (std::vector<Notice>{notice("Friend Left", "Bob has left: Unknown"),
                                                   notice("Friend Joined", "Cy has joined: One")}));
    // With the fourth argument off only the departure is left, so that one governs arrivals and
    // the fifth governs departures.
    EXPECT_EQ(check_player_changes(later, first.active_players, friends, false, true).notices,
              (std::vector<Notice>{notice("Friend Left", "Bob has left: Unknown")}));

    // Both off: nothing, and the map stays.
    PlayerChanges off = check_player_changes(later, first.active_players, friends, false, false);
    EXPECT_FALSE(off.checked);
    EXPECT_TRUE(off.notices.empty());
    // The map is returned unchanged rather than as an empty optional, so a caller tells a skipped
    // check by the checked flag.
    EXPECT_EQ(off.active_players, first.active_players);
}

}  // namespace
}  // namespace tarnwick::activity
