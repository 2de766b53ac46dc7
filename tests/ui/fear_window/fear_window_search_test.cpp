// The themed window searching the simulated community: the list arrives sorted fullest first
// with countries, and the interface thread keeps running while servers are slow to answer.
#include <gtest/gtest.h>

#include <chrono>

#include "host.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "simulator_scene.h"
#include "slow_search_scene.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_access.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

using namespace std::chrono_literals;

TEST(FearWindowSearch, ListArrivesSortedAndTheWindowStaysResponsive) {
    sim::Scene scene;
    for (int i = 0; i < 3; ++i) {
        sim::SceneServer s;
        s.config.hostname = "Server " + std::to_string(i);
        s.config.numplayers = i * 3;
        s.config.delay = 800ms;  // slow answers: the search takes a while
        s.country = sim::GeoCountry{"DE", "Germany"};
        scene.servers.push_back(s);
    }
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));

    auto* window = new FearMultiplayerWindow();
    window->Show();
    // "Finding servers...", then its count of answers.
    const auto finding = [&] {
        return Themed::browser(window).last_status().rfind("Finding servers...", 0) == 0;
    };
    ASSERT_TRUE(pump_until(finding));

    // While the search waits on the network, calls posted to the interface thread still run.
    int ticks = 0;
    auto started = std::chrono::steady_clock::now();
    while (finding() && std::chrono::steady_clock::now() - started < 10s) {
        bool ran = false;
        wxTheApp->CallAfter([&] { ran = true; });
        auto posted = std::chrono::steady_clock::now();
        while (!ran) wxTheApp->Yield(true);
        EXPECT_LT(std::chrono::steady_clock::now() - posted, 250ms);
        ++ticks;
    }
    EXPECT_GT(ticks, 5);
    ASSERT_EQ(Themed::browser(window).last_status(), "Found 3 servers.");
    ASSERT_EQ(Themed::browser(window).rows().size(), 3u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Server 2");
    EXPECT_EQ(Themed::browser(window).rows()[2].get_text("hostname"), "Server 0");
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("country_code"), "de");
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("country"), "Germany");

    window->Destroy();
    wxTheApp->Yield(true);
    simulator.stop();
}

TEST(FearWindowSearch, RowsShowAsTheyAnswerAndClicksNeverStartASecondSearch) {
    if (!test::other_loopback_addresses_answer()) GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(test::slow_search_scene());
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));

    auto* window = new FearMultiplayerWindow();
    window->Show();
    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).search_running() && simulator.master_list().requests() == 1;
    }));
    // Clicks and the refresh timer while it runs: no second search.
    for (int i = 0; i < 5; ++i) Themed::find(window);
    // The answers show while the search still waits on the silent servers.
    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).rows().size() == 3u ||
               !Themed::browser(window).search_running();
    }));
    EXPECT_TRUE(Themed::browser(window).search_running())
        << "rows came only with the end of the search";
    EXPECT_EQ(Themed::browser(window).rows().size(), 3u);
    ASSERT_TRUE(pump_until([&] { return !Themed::browser(window).search_running(); }));
    EXPECT_EQ(Themed::browser(window).last_status(), "Found 3 servers.");
    EXPECT_EQ(simulator.master_list().requests(), 1u);

    // Once it is over, a click searches again.
    Themed::find(window);
    EXPECT_TRUE(Themed::browser(window).search_running());
    ASSERT_TRUE(pump_until([&] { return !Themed::browser(window).search_running(); }));
    EXPECT_EQ(simulator.master_list().requests(), 2u);

    window->Destroy();
    wxTheApp->Yield(true);
    simulator.stop();
}

}  // namespace
}  // namespace tarnwick::ui
