// The numbers and mode names both windows show of a server come from one rule: a server that
// reports hostile counts or a long mode name reads the same in the classic and the themed window.
#include "services/discovery/server_display.h"

#include <gtest/gtest.h>

#include "services/classic_window/classic_window_logic.h"

namespace tarnwick {
namespace {

TEST(ServerDisplay, BothWindowsShowTheSameCountsAndModes) {
    struct Case {
        const char* numplayers;
        const char* maxplayers;
        const char* gametype;
        const char* players;  // as both windows show them
        const char* mode;
    } cases[] = {
        {"7", "16", "Team Deathmatch", "7/16", "TDM"},
        {"7", "-9223372036854775808", "TeamDeathmatch", "7/0", "TDM"},
        {"-3", "9223372036854775807", "TEAM SLOWMO DEATHMATCH", "0/1000", "SlowMo TDM"},
        {"lots", "16x", "Slowmo Deathmatch", "0/0", "SlowMo DM"},
        {"1000", "1001", "DeathMatch", "1000/1000", "DM"},
        {"", "", "ctf", "0/0", "CTF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.numplayers) + "/" + c.maxplayers + " " + c.gametype);
        ServerRecord server;
        server.set("numplayers", c.numplayers);
        server.set("maxplayers", c.maxplayers);
        server.set("gametype", c.gametype);
        EXPECT_EQ(players_text(server), c.players);
        EXPECT_EQ(classic::cell_text(server, "players"), c.players);
        EXPECT_EQ(display_game_mode(c.gametype), c.mode);
        EXPECT_EQ(classic::cell_text(server, "gametype"), c.mode);
    }
    // A mode the table does not know: none, and the themed window shows it as given.
    EXPECT_EQ(game_mode_short_name("Elimination"), std::nullopt);
    EXPECT_EQ(display_game_mode("Elimination"), "Elimination");
}

}  // namespace
}  // namespace tarnwick
