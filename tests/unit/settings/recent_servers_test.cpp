/*
 * Checks that the list of recent servers survives being stored, stays short and free of
 * duplicates, and tolerates damaged entries. Servers go in through remember_recent_server or as
 * raw settings and come back through load_recent_servers. The temporary folder is set up before
 * any ConfigManager, which is given no path of its own.
 */
#include "services/settings/recent_servers.h"

#include <gtest/gtest.h>

#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(RecentServers, NewestFirstWithoutDuplicatesAndAtMostTen) {
    test::TempPublicFolder folder;
    ConfigManager config;
    EXPECT_TRUE(load_recent_servers(config).empty());
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(remember_recent_server(
            config, {"127.0.0." + std::to_string(i), 27888, "Server " + std::to_string(i), i}));
    // Joining an older one again moves it to the front with its new name and time.
    ASSERT_TRUE(remember_recent_server(config, {"127.0.0.5", 27888, "Renamed & Co", 100}));

    // A second manager shows that the list was stored and not just held by the first.
    ConfigManager again;
    auto list = load_recent_servers(again);
    ASSERT_EQ(list.size(), RECENT_SERVERS_KEPT);
    EXPECT_EQ(list[0], (RecentServer{"127.0.0.5", 27888, "Renamed & Co", 100}));
    EXPECT_EQ(list[1].ip, "127.0.0.12");
    EXPECT_EQ(list[9].ip, "127.0.0.3");  // 1 and 2 fell off, 5 moved up
    for (const auto& entry : list) EXPECT_NE(entry.joined_unix, 5);
    // The ampersand is doubled because a single one in a Win32 menu marks the access key.
    EXPECT_EQ(recent_menu_label(list[0]), "Renamed && Co (127.0.0.5:27888)");
}

TEST(RecentServers, HandEditedNonsenseIsSkipped) {
    test::TempPublicFolder folder;
    ConfigManager config;
    ASSERT_TRUE(config.set_many(RECENT_SECTION, {{"server_1", "no-port"},
                                                 {"server_2", "1.2.3.4:0"},
                                                 {"server_3", "1.2.3.4:70000"},
                                                 {"server_4", "bad host:27888"},
                                                 {"server_5", "10.0.0.1:27888"},
                                                 {"server_5_time", "yesterday"},
                                                 {"server_6", "10.0.0.1:27888"}}));
    // Ports 0 and 70000 lie outside 1 to 65535, and entry 6 repeats entry 5. An unreadable time
    // becomes 0 without costing the server its place.
    auto list = load_recent_servers(config);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (RecentServer{"10.0.0.1", 27888, "", 0}));
    EXPECT_EQ(recent_menu_label(list[0]), "10.0.0.1:27888");
    EXPECT_FALSE(remember_recent_server(config, {"", 27888, "x", 1}));
    EXPECT_FALSE(remember_recent_server(config, {"1.2.3.4", 0, "x", 1}));
}

}  // namespace
}  // namespace tarnwick
