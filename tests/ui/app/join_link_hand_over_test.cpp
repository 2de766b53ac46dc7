// The running instance's side of a join link from a later start: what comes through its door is
// read again as strictly as a command line, and only a good link reaches the interface thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "modules/single_instance.h"
#include "platform/instance_channel.h"
#include "platform/platform.h"
#include "test_support.h"
#include "ui_pump.h"

namespace tarnwick::ui {
namespace {

using namespace std::chrono_literals;

TEST(JoinLinkHandOver, OnlyGoodLinksReachTheInterfaceThread) {
    test::TempFolder lock_folder;
    const std::string app = "TarnwickHandOverTest" + std::to_string(platform::process_id());
    std::vector<JoinAddress> joined;
    const std::thread::id interface_thread = std::this_thread::get_id();
    bool on_interface_thread = true;
    auto door = listen_for_join_links(
        [&](const JoinAddress& address) {
            on_interface_thread =
                on_interface_thread && std::this_thread::get_id() == interface_thread;
            joined.push_back(address);
        },
        app, lock_folder.path());
    ASSERT_TRUE(door);

    // Whatever else a process of this user might send.
    const std::string name = single_instance_name(app);
    std::string error;
    for (const std::string text :
         {"tarnwick://join/203.0.113.5:0", "tarnwick://join/fear.example.org:27888",
          "203.0.113.5:27888", "tarnwick://join/203.0.113.5:27888?password=x", ""})
        ASSERT_TRUE(platform::send_to_instance(name, lock_folder.path(), text, 5s, error)) << error;
    ASSERT_TRUE(
        hand_join_link_to_running_instance({"203.0.113.5", 27888}, error, app, lock_folder.path()))
        << error;
    ASSERT_TRUE(test::pump_until([&] { return !joined.empty(); }, 10s));
    test::pump_for(200ms);
    EXPECT_EQ(joined, (std::vector<JoinAddress>{{"203.0.113.5", 27888}}));
    EXPECT_TRUE(on_interface_thread);
}

}  // namespace
}  // namespace tarnwick::ui
