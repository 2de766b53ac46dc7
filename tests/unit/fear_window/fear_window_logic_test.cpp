/*
 * Checks the server list window's rules as plain functions, with no window: row colour, mode
 * names, sorting, number limits, scrolling, hit tests and label text. Small helpers build
 * ServerRecords holding just the keys a rule reads, and names() turns a list into its hostnames so
 * that an expected order can be written as strings. The tests share no state, but inside the
 * sorting test some sorts start from the result of the one before.
 */
#include "services/fear_window/fear_window_logic.h"
#include "services/browser/list_status.h"

#include <gtest/gtest.h>

namespace tarnwick::fear {
namespace {

ServerRecord record(std::initializer_list<std::pair<const char*, const char*>> values) {
    ServerRecord r;
    for (auto& [k, v] : values) r.set(k, v);
    return r;
}

// The version weighs first: v1.07 gives OTHER_GAME_COLOR even with a Mod variant and an AuthV2
// mode, and under v1.08 the Mod variant beats AuthV2. With no version or variant the mode decides,
// ignoring case: 3 and 12 give AUTHV2_COLOR, while 0, 1 or no digits give AUTHV1_COLOR. A number
// too long for any integer type must still count as a high one.
TEST(FearWindowLogic, RowColourRule) {
    struct Case {
        const char *gamever, *variant, *mode;
        Rgba expected;
    } cases[] = {
        {"FEAR v1.08", "-archcfg Retail", "AuthV2", AUTHV2_COLOR},
        {"FEAR v1.08", "-archcfg Mod", "AuthV2", MODDED_COLOR},
        {"FEAR v1.07", "-archcfg Mod", "AuthV2", OTHER_GAME_COLOR},
        {"", "", "authv12 dm", AUTHV2_COLOR},
        {"", "", "AUTHV0", AUTHV1_COLOR},
        {"", "", "AuthV", AUTHV1_COLOR},
        {"", "", "authv-authv3", AUTHV2_COLOR},  // first "authv" followed by digits decides
        {"", "", "authv1 authv5", AUTHV1_COLOR},
        {"", "", "dm", NO_AUTHV_COLOR},
        {"", "", "", NO_AUTHV_COLOR},
        {"", "", "authv99999999999999999999", AUTHV2_COLOR},
    };
    for (const auto& c : cases) {
        ServerRecord r =
            record({{"gamever", c.gamever}, {"gamevariant", c.variant}, {"gamemode", c.mode}});
        EXPECT_EQ(server_row_color(r), c.expected)
            << c.gamever << "|" << c.variant << "|" << c.mode;
    }
    // Keys that are missing altogether read like the empty strings in the table.
    EXPECT_EQ(server_row_color(ServerRecord{}), NO_AUTHV_COLOR);
}

// Aliases are found whatever the case, and a mode without one comes back unchanged.
TEST(FearWindowLogic, ModeAliases) {
    EXPECT_EQ(display_game_mode("Team Deathmatch"), "TDM");
    EXPECT_EQ(display_game_mode("TEAMDEATHMATCH"), "TDM");
    EXPECT_EQ(display_game_mode("Slowmo Deathmatch"), "SlowMo DM");
    EXPECT_EQ(display_game_mode("Team SlowMo DeathMatch"), "SlowMo TDM");
    EXPECT_EQ(display_game_mode("ctf"), "CTF");
    EXPECT_EQ(display_game_mode("Elimination X"), "Elimination X");
}

std::vector<std::string> names(const std::vector<ServerRecord>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) out.push_back(s.get_text("hostname"));
    return out;
}

TEST(FearWindowLogic, SortKeysAndStability) {
    auto make = [](const char* name, const char* ping, std::int64_t players) {
        ServerRecord r;
        r.set("hostname", name);
        r.set("ping", ping);
        r.set("numplayers", players);
        return r;
    };
    std::vector<ServerRecord> servers{make("b", "40", 2), make("A", "OFFLINE", 5),
                                      make("a", "0", 2), make("c", "7", 5)};
    ServerRecord missing;
    missing.set("ping", "x");
    servers.push_back(missing);

    auto s = servers;
    // The counts are b 2, A 5, a 2, c 5 and none for the last record, so descending puts A and c
    // first, then b and a, and the missing count last.
    sort_servers(s, "numplayers", false);
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "c", "b", "a", ""}));
    sort_servers(s, "numplayers", true);  // equal keys keep the previous order both ways
    EXPECT_EQ(names(s), (std::vector<std::string>{"", "b", "a", "A", "c"}));

    s = servers;
    sort_servers(s, "ping", true);  // OFFLINE, 0 and not-a-number all count as 0
    EXPECT_EQ(names(s), (std::vector<std::string>{"A", "a", "", "c", "b"}));

    s = servers;
    sort_servers(s, "hostname", true);  // case ignored, missing first
    EXPECT_EQ(names(s), (std::vector<std::string>{"", "A", "a", "b", "c"}));
    // Descending is not the ascending list reversed: A and a compare equal, so A stays ahead of a
    // both ways.
    sort_servers(s, "hostname", false);
    EXPECT_EQ(names(s), (std::vector<std::string>{"c", "b", "A", "a", ""}));
}

// Numbers from servers and from a hand-edited settings file must not overflow.
TEST(FearWindowLogic, HostileNumbersAreClampedAtTheEdge) {
    // Generic so that the same key can hold an integer or text, since a count has to be limited in
    // either form.
    auto with_players = [](auto numplayers) {
        ServerRecord r;
        r.set("numplayers", numplayers);
        return r;
    };
    const std::vector<ServerRecord> servers{
        with_players(std::int64_t{9223372036854775807}),
        with_players(std::string("9223372036854775807")),
        with_players(std::int64_t{-9223372036854775807 - 1}),
        with_players(std::string("-5")),
        with_players(std::string("lots")),
        with_players(std::int64_t{12}),
        ServerRecord{},
    };
    EXPECT_EQ(player_count(servers[0], "numplayers"), MAX_PLAYER_COUNT);
    EXPECT_EQ(player_count(servers[2], "numplayers"), 0);
    EXPECT_EQ(player_count(servers[3], "numplayers"), 0);
    EXPECT_EQ(player_count(servers[4], "numplayers"), 0);
    EXPECT_EQ(player_count(servers[5], "numplayers"), 12);
    EXPECT_EQ(player_count(servers[6], "maxplayers"), 0);
    EXPECT_EQ(footer_totals(servers),
              "Servers: 7 | Players: " + std::to_string(2 * MAX_PLAYER_COUNT + 12));

    // Zero and negative minutes mean no timer, and anything above a day is held at 1440 minutes.
    // The limit has to apply before multiplying: 40000 minutes would be 2,400,000,000 ms, more
    // than a 32-bit int holds.
    struct Case {
        std::int64_t minutes;
        std::optional<int> period_ms;
    } cases[] = {
        {0, std::nullopt},
        {-5, std::nullopt},
        {1, 60'000},
        {60, 3'600'000},
        {1440, 86'400'000},
        {40000, 86'400'000},
        {2147483647, 86'400'000},
        {9223372036854775807, 86'400'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(auto_refresh_period_ms(c.minutes), c.period_ms) << c.minutes;
}

// Eleven rows fit, so 25 servers scroll no further than 25 - 11 = 14 and a list of 8 stays at 0.
// ensure_visible moves only as far as needed: row 11 at offset 0 needs offset 1, row 10 is already
// in view, and row 3 above offset 5 becomes the top row.
TEST(FearWindowLogic, ScrollingAndVisibility) {
    EXPECT_EQ(wheel_scroll(0, 25, false), 1);
    int offset = 0;
    for (int i = 0; i < 40; ++i) offset = wheel_scroll(offset, 25, false);
    EXPECT_EQ(offset, 14);
    EXPECT_EQ(wheel_scroll(0, 8, false), 0);
    EXPECT_EQ(wheel_scroll(0, 8, true), 0);
    EXPECT_EQ(ensure_visible(11, 0), 1);
    EXPECT_EQ(ensure_visible(10, 0), 0);
    EXPECT_EQ(ensure_visible(3, 5), 3);
}

TEST(FearWindowLogic, HitTestsAndLabels) {
    EXPECT_EQ(data_row_at(349), 10);
    EXPECT_EQ(data_row_at(130), 0);
    // The result is an optional, so this asks for no row at all; row 0 would still count as a hit.
    // Rows cover y from 130 up to but not including 350.
    EXPECT_FALSE(data_row_at(129));
    EXPECT_FALSE(data_row_at(350));
    EXPECT_EQ(column_at(20), 0);
    EXPECT_EQ(column_at(351), 3);
    EXPECT_EQ(column_at(779), 7);
    EXPECT_FALSE(column_at(780));

    std::vector<std::string> friends{"Ann", "Bo"};
    std::map<std::string, std::string> active{{"Bo", "Srv"}};
    // -1 means no server is selected. Friend 1 is Bo, who has an entry in active, so he can be
    // joined; Ann has none and leaves the plain label.
    EXPECT_EQ(join_label(-1, 1, friends, active), "Join Friend");
    EXPECT_EQ(join_label(-1, 0, friends, active), "Join");
    EXPECT_EQ(join_label(2, 0, friends, active), "Join Server");
    EXPECT_EQ(footer_totals({}), "Servers: 0 | Players: 0");

    EXPECT_EQ(header_label(COLUMNS[4], "ping", true), "Ping \u25B2");
    EXPECT_EQ(header_label(COLUMNS[4], "ping", false), "Ping \u25BC");
    EXPECT_EQ(header_label(COLUMNS[0], "country_code", true), "");
    EXPECT_EQ(make_version_text("2.2.0.0", "S1-Y4"), "Tarnwick [Version: 2.2.0.0 (S1-Y4)]");
    EXPECT_EQ(make_version_text("2.2.0.0", ""), "Tarnwick [Version: 2.2.0.0]");
    // Columns narrower or wider in sum than the table would leave a gap or run past its edge, so a
    // changed width has to be balanced in another column.
    int total = 0;
    for (const auto& c : COLUMNS) total += c.width;
    EXPECT_EQ(total, TABLE_RECT.width);
}

}  // namespace
}  // namespace tarnwick::fear
