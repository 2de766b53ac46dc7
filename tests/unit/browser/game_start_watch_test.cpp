// What the status line says after Join, as both windows share it: the game starting, and its end
// told only when it came at once and no other join began since.
#include "services/browser/game_start_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/browser/server_browser.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = GameStartWatch::Clock;

TEST(GameStartWatch, EndIsToldOnlyWhenAtOnceAndForTheLastJoin) {
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* name;
        Clock::duration ended_after;
        bool stopped;     // another join began (a wait, a recent server) before the end
        bool later_game;  // a second game was started before the first one ended
        std::optional<std::string> told;
    };
    const std::string ended = "The game for Packed ended at once.";
    const Case cases[] = {
        {"at once", 1s, false, false, ended},
        {"just in time", GAME_ENDED_AT_ONCE - 1ms, false, false, ended},
        {"after playing", GAME_ENDED_AT_ONCE, false, false, std::nullopt},
        {"another join began", 1s, true, false, std::nullopt},
        {"a later game", 1s, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        GameStartWatch watch;
        EXPECT_EQ(watch.started("Packed", t0), "Starting the game for Packed...") << c.name;
        const auto game = watch.current();
        EXPECT_TRUE(watch.watching(t0)) << c.name;
        if (c.stopped) watch.stop();
        if (c.later_game) watch.started("Other", t0 + 500ms);
        EXPECT_EQ(watch.ended(game, t0 + c.ended_after), c.told) << c.name;
        // Told once at most.
        EXPECT_EQ(watch.ended(game, t0 + c.ended_after), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
