// The friends and favourites the browser keeps for either window: the stored list, its two name
// rules, and what each window is told after a search.
#include "services/browser/friends_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

ServerRecord hosting(const char* ip, const char* name, std::vector<std::string> players) {
    ServerRecord r;
    r.set("ip", ip);
    r.set("port", 27888);
    r.set("hostname", name);
    PlayerList list;
    for (auto& p : players) list.push_back({{"player", p}});
    r.set_players(std::move(list));
    return r;
}

class FriendsWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text holds a leading blank, an empty entry, an exact duplicate and a case variant,
        // so the two name rules give different lists from it.
        config_->set("Friends", "friend_names", " bob ,Ann,,bob,Bob");
        // With the four notices switched on, an event that stays away is held back by the watch's
        // own rule and not by a setting.
        for (const char* key : {"notify_friend_join", "notify_friend_leave", "notify_favorite_join",
                                "notify_favorite_leave"})
            config_->set("Notifications", key, "True");
        config_->set("Notifications", "suppress_ingame", "True");
    }
    // Reads through a new ConfigManager, so a test sees what reached the store and not what
    // config_ holds in memory.
    std::string stored() const { return ConfigManager().get("Friends", "friend_names").value(); }

    // Must stay above config_: members are built in this order, and the settings belong in the
    // temporary folder.
    test::TempPublicFolder folder_;
    std::shared_ptr<ConfigManager> config_ = std::make_shared<ConfigManager>();
};

TEST_F(FriendsWatchTest, EachWindowKeepsNamesByItsRule) {
    FriendsWatch themed(config_, FriendsWatch::Style::themed);
    EXPECT_EQ(themed.names(),
              (std::vector<std::string>{"Ann", "bob"}));  // case-blind duplicates go
    EXPECT_TRUE(themed.has("BOB"));
    EXPECT_EQ(themed.add("BOB"), FriendsWatch::Added::already_there);

    FriendsWatch classic(config_, FriendsWatch::Style::classic);
    EXPECT_EQ(classic.names(), (std::vector<std::string>{"Ann", "bob", "bob", "Bob"}));
    EXPECT_FALSE(classic.has("BOB"));
    EXPECT_EQ(classic.add("BOB"), FriendsWatch::Added::added);
    EXPECT_EQ(stored(), "Ann,bob,bob,Bob,BOB");

    EXPECT_EQ(themed.add("cy"), FriendsWatch::Added::added);
    EXPECT_EQ(stored(), "Ann,bob,cy");
    EXPECT_TRUE(themed.remove(0));
    EXPECT_FALSE(themed.remove(2));
    EXPECT_EQ(stored(), "bob,cy");
}

// A server may report a name with a comma: stored, it would come back as two friends.
TEST_F(FriendsWatchTest, NameWithACommaIsRefusedByEitherWindow) {
    for (auto style : {FriendsWatch::Style::themed, FriendsWatch::Style::classic}) {
        FriendsWatch watch(config_, style);
        const auto before = watch.names();
        EXPECT_EQ(watch.add("Smith, J"), FriendsWatch::Added::unstorable);
        EXPECT_EQ(watch.names(), before);
        FriendsWatch reloaded(config_, style);
        EXPECT_EQ(reloaded.names(), before);
    }
}

TEST_F(FriendsWatchTest, ThemedWindowHearsOfFriendsAndFavourites) {
    config_->add_favorite_server("10.0.0.1", 27888);
    FriendsWatch watch(config_, FriendsWatch::Style::themed);
    const std::vector<ServerRecord> first{hosting("10.0.0.1", "Fav", {"Ann"})};
    // The second argument tells a whole search from one server's refresh, the third whether the
    // game is running.
    std::vector<activity::ActivityEvent> events = watch.check(first, true, false);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(watch.whereabouts().at("Ann"), "Fav");
    EXPECT_EQ(watch.favourites().count("10.0.0.1:27888"), 1u);
    for (const auto& event : events) EXPECT_FALSE(event.status.empty());

    // Ann leaves; a single server's refresh leaves the favourites alone.
    const std::vector<ServerRecord> later{hosting("10.0.0.1", "Fav", {"Zed"})};
    events = watch.check(later, false, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].status.find("Ann"), std::string::npos);
    // The server now lists Zed, but the favourite still holds Ann from the last full search.
    EXPECT_EQ(watch.favourites().at("10.0.0.1:27888").players, std::set<std::string>{"Ann"});
    // While the game runs, notices are held back and the last state is kept.
    EXPECT_TRUE(watch.check(first, true, true).empty());
    // The held-back list has Ann on the server again, yet she is missing here: that call did not
    // take its list in as the new state.
    EXPECT_EQ(watch.whereabouts().count("Ann"), 0u);
}

// A long favourites list against a full search: found in one pass, not once per server (that
// took minutes here).
TEST_F(FriendsWatchTest, ManyFavouritesAgainstManyServers) {
    std::string stored;
    for (int i = 0; i < 150000; ++i)
        stored += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                  std::to_string(i % 256) + ":27888,";
    config_->set("Favorites", "server_list", stored);
    ASSERT_TRUE(config_->is_favorite_server("10.0.0.7", 27888));
    std::vector<ServerRecord> servers;
    for (int i = 0; i < 1000; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        servers.push_back(hosting(ip.c_str(), "Server", {"P" + std::to_string(i)}));
    }
    servers.push_back(hosting("192.168.0.1", "Not a favourite", {"Q"}));
    FriendsWatch watch(config_, FriendsWatch::Style::themed);
    watch.check(servers, true, false);
    EXPECT_EQ(watch.favourites().size(), 1000u);
    EXPECT_EQ(watch.favourites().count("192.168.0.1:27888"), 0u);
}

TEST_F(FriendsWatchTest, ClassicWindowHearsOfFriendsOnlyAsNotices) {
    config_->add_favorite_server("10.0.0.1", 27888);
    FriendsWatch watch(config_, FriendsWatch::Style::classic);
    const std::vector<ServerRecord> servers{hosting("10.0.0.1", "Fav", {"Bob", "Zed"})};
    std::vector<activity::ActivityEvent> events = watch.check(servers, true, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].status.empty());
    ASSERT_TRUE(events[0].notice);
    EXPECT_EQ(events[0].notice->message, "Bob on Fav");
    EXPECT_EQ(watch.whereabouts().at("Zed"), "Fav");  // every player is kept
    EXPECT_TRUE(watch.favourites().empty());
    events = watch.check({hosting("10.0.0.1", "Fav", {"Bob", "Ann", "Zed"})}, true, false);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].notice);
    EXPECT_EQ(events[0].notice->message, "Ann has joined: Fav");
}

// Friends already playing when the program starts did not just arrive: the first check tells
// them in one notice, later checks each arrival on its own.
TEST_F(FriendsWatchTest, FriendsPlayingAtTheStartAreToldInOneNotice) {
    config_->set("Friends", "friend_names", "Ann,Bob,Cy,Dee,Eve,Fay,Gus");
    for (auto style : {FriendsWatch::Style::themed, FriendsWatch::Style::classic}) {
        FriendsWatch watch(config_, style);
        auto notices_of = [](const std::vector<activity::ActivityEvent>& events) {
            std::vector<activity::Notice> notices;
            for (const auto& event : events)
                if (event.notice) notices.push_back(*event.notice);
            return notices;
        };
        // The themed window checks nothing while the game runs: the next check is the first.
        if (style == FriendsWatch::Style::themed) {
            EXPECT_TRUE(watch.check({hosting("10.0.0.1", "Docks", {"Ann"})}, false, true).empty());
        }
        std::vector<activity::Notice> notices = notices_of(
            watch.check({hosting("10.0.0.1", "Docks", {"Ann", "Bob", "Cy", "Dee"}),
                         hosting("10.0.0.2", "Pro League", {"Eve", "Fay", "Gus", "Hal"})},
                        false, false));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, "Friends Online");
        EXPECT_EQ(notices[0].message,
                  "Ann on Docks, Bob on Docks, Cy on Docks, Dee on Docks, Eve on Pro League and "
                  "2 more");
        EXPECT_EQ(notices[0].play_sound, style == FriendsWatch::Style::themed);

        notices =
            notices_of(watch.check({hosting("10.0.0.1", "Docks", {"Ann", "Bob"})}, false, false));
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices[0].title, "Friend Left");
        notices = notices_of(
            watch.check({hosting("10.0.0.1", "Docks", {"Ann", "Bob", "Cy"})}, false, false));
        EXPECT_EQ(notices, (std::vector<activity::Notice>{{"Friend Joined", "Cy has joined: Docks",
                                                           style == FriendsWatch::Style::themed}}));
    }
}

// Both windows hear of a favourite that reached the chosen number after a search, not after a
// single server's refresh, with the settings read at each check.
TEST_F(FriendsWatchTest, GameOnAlertComesAfterSearchesInBothWindows) {
    ServerRecord busy = hosting("10.0.0.7", "Busy", {"a", "b", "c"});
    busy.set("numplayers", 3);
    const std::vector<ServerRecord> all{busy};
    config_->add_favorite_server("10.0.0.7", 27888);
    for (auto style : {FriendsWatch::Style::themed, FriendsWatch::Style::classic}) {
        config_->set("Notifications", "game_on_players", "0");
        FriendsWatch watch(config_, style);
        auto game_on = [](const std::vector<activity::ActivityEvent>& events) {
            int told = 0;
            for (const auto& e : events)
                told += e.notice && e.notice->title == activity::GAME_ON_TITLE;
            return told;
        };
        EXPECT_EQ(game_on(watch.check(all, true, false)), 0);  // off
        config_->set("Notifications", "game_on_players", "3");
        EXPECT_EQ(game_on(watch.check(all, false, false)), 0);  // a refresh is no search
        EXPECT_EQ(game_on(watch.check(all, true, false)), 1);
        EXPECT_EQ(game_on(watch.check(all, true, false)), 0);
    }
}

}  // namespace
}  // namespace tarnwick
