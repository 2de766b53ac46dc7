// The game-on alert: told once when a server reaches the chosen number of players, again only
// after it was seen below it; quiet in game; favourites or any server.
#include "services/friends/game_on.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::activity {
namespace {

ServerRecord counted(const char* ip, const char* name, int players) {
    ServerRecord r;
    r.set("ip", ip);
    r.set("port", 27888);
    r.set("hostname", name);
    if (players >= 0) r.set("numplayers", players);
    r.set("maxplayers", 16);
    return r;
}

std::vector<std::string> notices(const std::vector<ActivityEvent>& events) {
    std::vector<std::string> texts;
    for (const auto& e : events)
        if (e.notice) texts.push_back(e.notice->title + ": " + e.notice->message);
    return texts;
}

const IsFavorite only_docks = [](const std::string& ip, int) { return ip == "10.0.0.1"; };

TEST(GameOn, OncePerCrossingOfTheNumber) {
    const GameOnSettings settings{6, false, true};
    GameOnState state;
    // Each search's player count of the favourite (-1: it did not answer) and what is told.
    struct Step {
        int players;
        std::vector<std::string> told;
    };
    const std::vector<Step> steps{
        {5, {}},
        {6, {"Game On: Docks has 6 players"}},
        {9, {}},   // still above: told already
        {-1, {}},  // no answer says nothing
        {7, {}},
        {2, {}},  // below: may be told again
        {8, {"Game On: Docks has 8 players"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::vector<ServerRecord> list{counted("10.0.0.1", "Docks", steps[i].players),
                                             counted("10.0.0.2", "Pit", 12)};
        EXPECT_EQ(notices(check_game_on(list, only_docks, settings, false, state)), steps[i].told)
            << "search " << i;
    }
}

TEST(GameOn, AnyServerNamesAFewInOneNoticeAndStatusesEach) {
    GameOnState state;
    std::vector<ServerRecord> list;
    for (int i = 1; i <= 5; ++i)
        list.push_back(counted(("10.0.1." + std::to_string(i)).c_str(),
                               ("S" + std::to_string(i)).c_str(), 3 + i));
    list.push_back(counted("10.0.1.9", "Quiet", 1));
    const auto events = check_game_on(list, only_docks, {4, true, true}, false, state);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front().status, "S1 has 4 players");
    EXPECT_EQ(notices(events),
              (std::vector<std::string>{
                  "Game On: S1 has 4 players, S2 has 5 players, S3 has 6 players and 2 more"}));
    EXPECT_TRUE(events.back().notice->play_sound);
}

TEST(GameOn, QuietInGameOnlyWithSuppressionAndOffAtZero) {
    const std::vector<ServerRecord> list{counted("10.0.0.1", "Docks", 10)};
    GameOnState state;
    EXPECT_TRUE(check_game_on(list, only_docks, {6, false, true}, true, state).empty());
    // A crossing during the game is not told afterwards.
    EXPECT_TRUE(check_game_on(list, only_docks, {6, false, true}, false, state).empty());

    GameOnState other;
    EXPECT_EQ(notices(check_game_on(list, only_docks, {6, false, false}, true, other)).size(), 1u);

    GameOnState off;
    EXPECT_TRUE(check_game_on(list, only_docks, {0, true, false}, false, off).empty());
    // A new number starts over: the server counts as new at it.
    EXPECT_EQ(notices(check_game_on(list, only_docks, {8, false, false}, false, other)).size(), 1u);
}

TEST(GameOn, HostileNameIsOneShortLine) {
    GameOnState state;
    const std::string name = "Evil\nLine\u202E" + std::string(500, 'x');
    const std::vector<ServerRecord> list{counted("10.0.0.1", name.c_str(), 10)};
    const auto events = check_game_on(list, only_docks, {6, false, true}, false, state);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status.find('\n'), std::string::npos);
    EXPECT_LT(events[0].status.size(), 100u);
}

}  // namespace
}  // namespace tarnwick::activity
