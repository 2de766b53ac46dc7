/*
 * Runs the server filter over a fixed scene of five servers and compares the positions that stay
 * visible. The helper server builds a record, make builds a filter, and shown joins them through
 * filter_servers; single odd records go straight to match_server. Further tests store a filter
 * through ConfigManager, read it back, and check that values out of range or too long are cut on
 * the way in.
 */
#include "services/filter/server_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// The ping is a text so that "OFFLINE" can be passed like a number, and the lock is stored as "1"
// or "0".
ServerRecord server(std::string name, std::string map, std::string type, int players, int max,
                    std::string ping, bool locked, std::vector<std::string> names = {}) {
    ServerRecord r;
    r.set("hostname", name);
    r.set("mapname", map);
    r.set("gametype", type);
    r.set("numplayers", players);
    r.set("maxplayers", max);
    r.set("ping", ping);
    r.set("password", locked ? "1" : "0");
    PlayerList list;
    for (auto& n : names) list.push_back({{"player", n}, {"score", "0"}});
    r.set_players(list);
    return r;
}

// The tests expect positions in this list, 0 to 4, so a new server belongs at the end. Each one
// stands out for a switch: 1 is empty, 2 is full, 3 is locked and 4 has no numeric ping.
std::vector<ServerRecord> scene() {
    return {
        server("Docks 24/7", "Docks", "DeathMatch", 3, 16, "40", false, {"Wraith", "Ann"}),
        server("Empty Room", "Farm", "CTF", 0, 16, "80", false),
        server("Packed [EU]", "Bypass", "TeamDeathMatch", 16, 16, "120", false, {"Bo", "ÉLISE"}),
        server("Locked", "Offices", "DeathMatch", 2, 8, "30", true, {"Cy", "wraithling"}),
        server("Silent", "Docks", "DeathMatch", 5, 16, "OFFLINE", false),
    };
}

// Every field named, so the compiler can see nothing was forgotten.
ServerFilter make(std::string text, bool hide_empty = false, bool hide_full = false,
                  bool hide_password = false, int max_ping = 0) {
    ServerFilter f;
    f.text = std::move(text);
    f.hide_empty = hide_empty;
    f.hide_full = hide_full;
    f.hide_password = hide_password;
    f.max_ping = max_ping;
    return f;
}

std::vector<std::size_t> shown(const ServerFilter& filter) {
    return filter_servers(scene(), filter).indices;
}

TEST(ServerFilter, EachSwitchAndTheTextNarrowTheList) {
    struct Case {
        const char* what;
        ServerFilter filter;
        std::vector<std::size_t> expected;
    };
    // The ping limit is inclusive: with 80 the server at 80 stays, while 120 and OFFLINE go. In
    // the combined case "docks" matches 0 and 4, and the limit of 50 then drops 4 because it is
    // silent. "élise" needs more than ASCII folding, since É and é are two-byte characters in
    // UTF-8.
    const std::vector<Case> cases = {
        {"nothing set", {}, {0, 1, 2, 3, 4}},
        {"name, any case", make("dOCKS"), {0, 4}},
        {"map", make("farm"), {1}},
        {"game type", make("ctf"), {1}},
        {"player name, Latin-1 capitals folded", make("élise"), {2}},
        {"player part of a name", make("wraith"), {0, 3}},
        {"hide empty", make("", true), {0, 2, 3, 4}},
        {"hide full", make("", false, true), {0, 1, 3, 4}},
        {"hide locked", make("", false, false, true), {0, 1, 2, 4}},
        {"ping limit drops slower and silent ones", make("", false, false, false, 80), {0, 1, 3}},
        {"switches combine", make("docks", false, true, false, 50), {0}},
        {"no match", make("nobody"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.filter), c.expected) << c.what;
}

// The players list runs parallel to indices, with an empty text where no player was needed for the
// match. The name comes back as the server wrote it, "Ann", not as typed.
TEST(ServerFilter, AMatchByPlayerNamesThePlayer) {
    FilteredList list = filter_servers(scene(), make("ann"));
    ASSERT_EQ(list.indices, (std::vector<std::size_t>{0}));
    EXPECT_EQ(list.players[0], "Ann");
    // A server that matches by its own name does not name a player.
    list = filter_servers(scene(), make("docks"));
    EXPECT_EQ(list.players, (std::vector<std::string>{"", ""}));
}

TEST(ServerFilter, HostileCountsAndMissingKeysAreHarmless) {
    // The counts are texts no player count should be: one negative, one too large for 64 bits. A
    // ping that is no number matters only once a limit is set, and then the server is dropped.
    ServerRecord odd;
    odd.set("numplayers", "-5");
    odd.set("maxplayers", "999999999999999999999");
    odd.set("ping", "abc");
    EXPECT_TRUE(match_server(odd, {}).shown);
    EXPECT_FALSE(match_server(odd, make("", true)).shown);  // read as 0 players
    EXPECT_FALSE(match_server(odd, make("", false, false, false, 100)).shown);
    EXPECT_FALSE(match_server(ServerRecord{}, make("x")).shown);
    // A server that takes no players is never "full".
    EXPECT_TRUE(match_server(ServerRecord{}, make("", false, true)).shown);
}

TEST(ServerFilter, StoredInItsOwnSectionAndReadBackSafely) {
    test::TempPublicFolder folder;
    {
        ConfigManager config;
        // The text holds =, ; and brackets, which have a meaning of their own in a settings file
        // with sections, as well as spaces and a non-ASCII letter.
        ServerFilter filter = make("a=b ; [x] é", true, false, true, 150);
        ASSERT_TRUE(save_filter(config, filter));
        // A second manager does the reading, so the filter cannot simply come from the first
        // object's memory.
        ConfigManager again;
        EXPECT_EQ(load_filter(again), filter);
    }
    // A hand-edited section: nonsense reads as off, a huge limit and a long text are cut.
    {
        ConfigManager config;
        // Writes the section directly, without save_filter, so load_filter has to do the cutting
        // itself.
        ASSERT_TRUE(config.set_many(
            FILTER_SECTION,
            {{"text", std::string(200, 'x')}, {"hide_empty", "maybe"}, {"max_ping", "123456789"}}));
        ServerFilter filter = load_filter(config);
        EXPECT_EQ(filter.text.size(), FILTER_TEXT_MAX);
        EXPECT_FALSE(filter.hide_empty);
        EXPECT_EQ(filter.max_ping, FILTER_PING_MAX);
    }
    // The settings the program always had stay first and in their order.
    std::ifstream in(ConfigManager().config_filename);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[General]");
}

TEST(ServerFilter, CutTextKeepsWholeCharacters) {
    // The text is one byte over the limit. Cutting at the limit would keep the first byte of é
    // alone, which is not valid UTF-8, so the whole letter goes and the result is one byte under
    // it.
    std::string text(FILTER_TEXT_MAX - 1, 'a');
    text += "é";  // two bytes straddling the limit
    EXPECT_EQ(normalized(make(text)).text, std::string(FILTER_TEXT_MAX - 1, 'a'));
    EXPECT_EQ(showing_text(12, 385), "Showing 12 of 385 servers");
}

}  // namespace
}  // namespace tarnwick
