// The themed window at launch shows the previous search's servers at once, dimmed, until their
// servers answer the launch search; a damaged snapshot file is passed over without a word.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "build_paths.h"
#include "modules/browser_start.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/browser/list_status.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/snapshot_rows.h"
#include "simulator_scene.h"
#include "test_support.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "window_access.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

wxImage render(FearMultiplayerWindow* window) {
    wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
    {
        wxMemoryDC dc(bitmap);
        Themed::paint(window, dc);
    }
    return bitmap.ConvertToImage();
}

// Whether the flag, platform and lock cells of a visible row show any colour at all (dimmed
// icons are grey).
bool icons_have_colour(const wxImage& image, int row) {
    for (int y = 132 + 20 * row; y < 148 + 20 * row; ++y)
        for (int x = 25; x < 104; ++x) {
            const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40) return true;
        }
    return false;
}

const ServerRecord* find_server(const FearMultiplayerWindow* window, const std::string& name) {
    for (const auto& s : Themed::browser(window).rows())
        if (s.get_text("hostname") == name) return &s;
    return nullptr;
}

fs::path screenshot_folder() {
    return fs::path(tarnwick::test::binary_dir()) / "screenshots" / "fear_window";
}

// The window's painting as checked, for people to look at.
void save_picture(const wxImage& image, const std::string& name) {
    fs::create_directories(screenshot_folder());
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8((screenshot_folder() / name).string()),
                               wxBITMAP_TYPE_PNG));
}

TEST(FearWindowSnapshot, NextLaunchShowsTheLastSearchDimmedUntilItsServersAnswer) {
    sim::Scene scene;
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i) {
        sim::SceneServer s;
        s.config.hostname = names[i];
        s.config.numplayers = 5 - 2 * i;  // sorted Alpha, Bravo, Charlie
        s.country = sim::GeoCountry{"DE", "Germany"};
        scene.servers.push_back(s);
    }
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));

    // First launch: a plain search, which leaves its servers for the next one.
    auto* first = new FearMultiplayerWindow();
    first->Show();
    ASSERT_TRUE(
        pump_until([&] { return Themed::browser(first).last_status() == "Found 3 servers."; }));
    EXPECT_FALSE(Themed::browser(first).showing_snapshot());
    EXPECT_TRUE(fs::exists(public_folder.data_folder() / SNAPSHOT_FILE_NAME));
    const std::string first_country = find_server(first, "Alpha")->get_text("country_code");
    EXPECT_FALSE(first_country.empty());
    first->Destroy();
    wxTheApp->Yield(true);

    // Next launch: Alpha and then Bravo answer when the test lets them (well within the
    // query's time-out, 2 s: the window may take long to build under a sanitizer), Charlie not
    // at all (the search then ends with that time-out).
    const auto& ids = simulator.scene_server_ids();
    simulator.farm().update(ids[0], [](sim::GameServerConfig& c) {
        c.held = true;
        c.numplayers = 1;  // the fresh answer differs from the snapshot
    });
    simulator.farm().update(ids[1], [](sim::GameServerConfig& c) { c.held = true; });
    simulator.farm().update(ids[2], [](sim::GameServerConfig& c) { c.silent = true; });

    // The search starts once the window is up: a window slow to build under a sanitizer could
    // otherwise outlast the queries' time-out.
    auto* window = new FearMultiplayerWindow(nullptr, make_browser(themed_browser_policy()));
    window->Show();
    // The first layout and paint are slow under a sanitizer: over before the search starts.
    ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen(); }));
    pump_for(300ms);
    ASSERT_TRUE(Themed::browser(window).search());
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).showing_snapshot(); }, 3s));
    // Before any answer: the servers answer only when the test lets them. (How soon it shows is
    // measured by bench_snapshot_launch_ui.)
    ASSERT_EQ(Themed::browser(window).rows().size(), 3u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Alpha");
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("numplayers"), "5");
    EXPECT_EQ(Themed::browser(window).stale_count(), 3u);
    for (const auto& s : Themed::browser(window).rows())
        EXPECT_TRUE(Themed::browser(window).is_stale(s));
    EXPECT_EQ(Themed::browser(window).last_status().rfind("Last search: ", 0), 0u)
        << Themed::browser(window).last_status();
    EXPECT_NE(Themed::browser(window).last_status().find("Finding servers..."), std::string::npos);
    // Dimmed rows: even the flags and icons are grey.
    wxImage dimmed = render(window);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(icons_have_colour(dimmed, row)) << row;
    simulator.farm().update(ids[0], [](sim::GameServerConfig& c) { c.held = false; });
    save_picture(dimmed, "snapshot_dimmed.png");

    // Alpha's answer replaces its row and brightens it while the others still wait.
    ASSERT_TRUE(pump_until(
        [&] { return !Themed::browser(window).is_stale(*find_server(window, "Alpha")); }));
    // Bravo answers now, well inside the query's time-out even on a slow machine: its answer
    // reaches the rows only when the events are next pumped, after the checks and the picture
    // below.
    simulator.farm().update(ids[1], [](sim::GameServerConfig& c) { c.held = false; });
    EXPECT_TRUE(Themed::browser(window).showing_snapshot());
    EXPECT_TRUE(Themed::browser(window).is_stale(*find_server(window, "Bravo")));
    EXPECT_EQ(find_server(window, "Alpha")->get_text("numplayers"), "1");
    // The country is the last search's until this one has located it.
    EXPECT_EQ(find_server(window, "Alpha")->get_text("country_code"), first_country);
    // The header's sort holds as answers come: Alpha, down to 1 player, goes below Bravo.
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Bravo");
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("hostname"), "Alpha");
    wxImage partly = render(window);
    EXPECT_FALSE(icons_have_colour(partly, 0));
    EXPECT_TRUE(icons_have_colour(partly, 1));
    save_picture(partly, "snapshot_partly.png");

    // The search's end replaces the list: Charlie, silent, is gone; the new order holds.
    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).last_status() == "Found 2 servers.";
    })) << Themed::browser(window).last_status();
    EXPECT_FALSE(Themed::browser(window).showing_snapshot());
    EXPECT_EQ(Themed::browser(window).stale_count(), 0u);
    ASSERT_EQ(Themed::browser(window).rows().size(), 2u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Bravo");
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("hostname"), "Alpha");

    window->Destroy();
    wxTheApp->Yield(true);
    simulator.stop();
}

// The network gone: the master list and every server refuse at once. The last search stays
// listed, dimmed, and the status says that nothing answered and when that list is from; a new
// search keeps it too.
TEST(FearWindowSnapshot, WithTheNetworkGoneTheLastSearchStaysDimmed) {
    sim::Scene scene;
    for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
        sim::SceneServer s;
        s.config.hostname = name;
        scene.servers.push_back(s);
    }
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));
    auto* first = new FearMultiplayerWindow();
    first->Show();
    ASSERT_TRUE(
        pump_until([&] { return Themed::browser(first).last_status() == "Found 3 servers."; }));
    first->Destroy();
    wxTheApp->Yield(true);
    const std::int64_t searched_at = load_snapshot(public_folder.data_folder() / SNAPSHOT_FILE_NAME)
                                         .value_or(ServerSnapshot{})
                                         .searched_at;
    ASSERT_GT(searched_at, 0);
    simulator.stop();

    auto* window = new FearMultiplayerWindow();
    window->Show();
    Themed::stop_auto_refresh(window);
    const auto kept = [&] {
        return Themed::browser(window).last_status().rfind("No server answered.", 0) == 0;
    };
    for (int search = 0; search < 2; ++search) {
        SCOPED_TRACE(search == 0 ? "launch search" : "next search");
        if (search == 1) Themed::find(window);
        bool emptied = false;
        ASSERT_TRUE(pump_until([&] {
            emptied = emptied || Themed::browser(window).rows().empty();
            return kept() || Themed::browser(window).last_status() == "Found 0 servers.";
        }));
        EXPECT_FALSE(emptied) << "the list went away meanwhile";
        EXPECT_EQ(Themed::browser(window).last_status(),
                  nothing_answered_text(searched_at, unix_seconds_now()));
        ASSERT_EQ(Themed::browser(window).rows().size(), 3u);
        for (const auto& s : Themed::browser(window).rows())
            EXPECT_TRUE(Themed::browser(window).is_stale(s));
        EXPECT_FALSE(Themed::browser(window).showing_snapshot());
    }
    wxImage dimmed = render(window);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(icons_have_colour(dimmed, row)) << row;
    EXPECT_TRUE(test::save_window_screenshot(window, screenshot_folder() / "no_network.png"));
    window->Destroy();
    wxTheApp->Yield(true);
}

// While the launch search runs, the last search's rows are sorted and selected like any others,
// and a row's own refresh brightens it.
TEST(FearWindowSnapshot, LastSearchRowsSortSelectAndRefresh) {
    sim::Scene scene;
    sim::SceneServer slow;  // keeps the launch search running
    slow.config.hostname = "Listed";
    slow.config.delay = 1800ms;
    scene.servers.push_back(slow);
    sim::SceneServer own;  // not on the master list: only the row's own refresh asks it
    own.config.hostname = "Unlisted";
    own.config.players = {{"Jin", 3, 40}};
    own.listed = false;
    scene.servers.push_back(own);
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));
    ServerSnapshot last;
    last.searched_at = unix_seconds_now() - 600;
    const auto addresses = simulator.server_addresses();
    for (int i = 0; i < 2; ++i) {
        ServerRecord r;
        r.set("hostname", i == 0 ? "Listed" : "Unlisted");
        r.set("numplayers", i == 0 ? 1 : 7);
        r.set("maxplayers", 16);
        r.set("ip", addresses[i].host);
        r.set("port", addresses[i].port);
        r.set("country_code", "de");
        // Saved by the classic window, which names the country under its own key.
        r.set("country_name", "Germany");
        last.servers.push_back(r);
    }
    ASSERT_TRUE(save_snapshot(public_folder.data_folder() / SNAPSHOT_FILE_NAME, last));

    auto* window = new FearMultiplayerWindow();
    window->Show();
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).showing_snapshot(); }, 3s));
    ASSERT_EQ(Themed::browser(window).rows().size(), 2u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Unlisted");  // fullest first
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("country"), "Germany");

    wxMouseEvent header(wxEVT_LEFT_DOWN);
    header.SetPosition(wxPoint(120, 115));  // Server Name
    Themed::send(window, header);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Listed");
    wxMouseEvent row(wxEVT_LEFT_DOWN);
    row.SetPosition(wxPoint(400, 130 + 20 + 10));
    Themed::send(window, row);
    ASSERT_EQ(Themed::selected_row(window), 1);
    ASSERT_TRUE(Themed::browser(window).is_stale(Themed::browser(window).rows()[1]));

    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).rows().size() < 2 ||
               !Themed::browser(window).is_stale(Themed::browser(window).rows()[1]);
    }));
    ASSERT_TRUE(Themed::browser(window).showing_snapshot()) << "refreshed before the search ended";
    ASSERT_EQ(Themed::browser(window).rows().size(), 2u);
    EXPECT_TRUE(Themed::browser(window).is_stale(Themed::browser(window).rows()[0]));
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("numplayers"), "1");
    EXPECT_EQ(
        Themed::browser(window).last_status(),
        "Server " + addresses[1].host + ":" + std::to_string(addresses[1].port) + " updated.");

    // The search's own list follows: the unlisted server is not in it.
    ASSERT_TRUE(
        pump_until([&] { return Themed::browser(window).last_status() == "Found 1 servers."; }));
    ASSERT_EQ(Themed::browser(window).rows().size(), 1u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Listed");
    window->Destroy();
    wxTheApp->Yield(true);
    simulator.stop();
}

TEST(FearWindowSnapshot, DamagedOrForeignSnapshotIsPassedOver) {
    const std::string texts[] = {
        R"({"version": 1, "searched_at": 1700000000, "servers": [[["hostname", "Half)",
        R"({"version": 99, "searched_at": 1700000000, "servers": []})",
        std::string("\x89PNG\r\n\x1a\n\0\0", 10),
    };
    for (const auto& text : texts) {
        sim::Scene scene;
        sim::SceneServer s;
        s.config.hostname = "Fresh";
        s.config.delay = 400ms;
        scene.servers.push_back(s);
        test::TempPublicFolder public_folder;
        test::SimulatorScene simulator(std::move(scene));
        ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));
        test::write_text(public_folder.data_folder() / SNAPSHOT_FILE_NAME, text);

        auto* window = new FearMultiplayerWindow();
        int boxes = 0;
        Themed::replace_dialogs(window, {.show_message = [&](const std::string&, const std::string&,
                                                             long) { ++boxes; }});
        window->Show();
        bool ever_shown = false;
        ASSERT_TRUE(pump_until([&] {
            if (Themed::browser(window).last_status() == "Found 1 servers.") return true;
            // Rows of the search itself may show as they answer; none of the file's may.
            ever_shown = ever_shown || Themed::browser(window).showing_snapshot() ||
                         Themed::browser(window).stale_count() > 0 ||
                         Themed::browser(window).last_status().rfind("Last search", 0) == 0;
            return false;
        }));
        EXPECT_FALSE(ever_shown) << text.substr(0, 20);
        EXPECT_EQ(boxes, 0);
        ASSERT_EQ(Themed::browser(window).rows().size(), 1u);
        EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Fresh");
        window->Destroy();
        wxTheApp->Yield(true);
        simulator.stop();
    }
}

}  // namespace
}  // namespace tarnwick::ui
