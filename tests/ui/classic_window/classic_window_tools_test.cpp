// The classic window's list tools against the simulated community: the last search's servers
// greyed at the next launch until they answer, the filter row driven by keys and clicks and kept
// in the settings, waiting for a free slot, and the recent servers in the Servers menu.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "host.h"
#include "modules/browser_start.h"
#include "modules/classic_window/multiplayer_window.h"
#include "server_records.h"
#include "services/browser/list_status.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/snapshot_rows.h"
#include "services/settings/config_manager.h"
#include "services/settings/recent_servers.h"
#include "simulator.h"
#include "simulator_scene.h"
#include "slow_search_scene.h"
#include "test_support.h"
#include "ui_pump.h"
#include "ui_screenshot.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ToolServer {
    const char* hostname;
    int capacity;
    std::vector<const char*> players;
};

// Fettel plays on two servers; Packed is full.
const ToolServer TOOL_SERVERS[] = {
    {"Docks Night", 16, {"Fettel", "Bob"}},
    {"Packed", 2, {"Ann", "Bo"}},
    {"Point Man Arena", 16, {"Jin", "FETTEL", "Alice"}},
};

using test::names_of;

class ClassicWindowToolsTest : public test::ClassicWindowFixture {
  protected:
    void SetUp() override {
        sim::Scene scene;
        for (const ToolServer& s : TOOL_SERVERS) {
            sim::SceneServer server;
            server.config.hostname = s.hostname;
            server.config.maxplayers = s.capacity;
            for (const char* name : s.players) server.config.players.push_back({name, 1, 40});
            server.country = sim::GeoCountry{"DE", "Germany"};
            scene.servers.push_back(server);
        }
        simulator = std::make_unique<test::SimulatorScene>(std::move(scene));
        // No lobby list to fetch: the only lobby text is the refused login's, at launch.
        ASSERT_TRUE(simulator->start_for(public_folder.data_folder(), {{"lobby_url", ""}}));

        game_dir = game_folder.path() / "FEAR Combat (SEC2)";
        const fs::path game = test::write_recording_game(game_dir);
        ConfigManager config;
        config.set("Game", "game_path", game.string());
    }
    void TearDown() override {
        close_window();
        simulator->stop();
    }

    // A new window; waits for its launch search to end and for the lobby's refusal (after it
    // the status line is the list's).
    void open_window() {
        open_window_only();
        ASSERT_TRUE(pump_until([&] { return !Classic::searching(window) && !boxes.empty(); }));
        Classic::stop_auto_refresh(window);
    }
    // searching: false gives the window a browser that has not searched yet, so that the test
    // starts the launch search once the window is up (a window slow to build under a sanitizer
    // could otherwise outlast the queries' time-out).
    void open_window_only(bool searching = true) {
        ClassicWindowFixture::open_window_only(searching ? nullptr
                                                         : make_browser(classic_browser_policy()));
    }
    void focus_window() {
        ASSERT_TRUE(test::bring_to_front(window));
        pump_for(200ms);
    }
    void click(wxWindow* control) {
        const wxRect rect = control->GetScreenRect();
        input.MouseMove(wxPoint(rect.x + 8, rect.y + rect.height / 2));
        pump_for(100ms);
        input.MouseClick();
    }
    int farm_id(const std::string& hostname) {
        for (std::size_t i = 0; i < std::size(TOOL_SERVERS); ++i)
            if (hostname == TOOL_SERVERS[i].hostname) return simulator->scene_server_ids()[i];
        return -1;
    }
    std::string address_of(const std::string& hostname) {
        const auto address = *simulator->farm().address(farm_id(hostname));
        return address.host + ":" + std::to_string(address.port);
    }
    // Message boxes but the lobby's (this community has no player profile, so it refuses the
    // login at start).
    std::vector<std::string> other_boxes() const {
        std::vector<std::string> other;
        for (const auto& box : boxes)
            if (box.rfind("Player Name Missing:", 0) != 0) other.push_back(box);
        return other;
    }
    std::unique_ptr<test::SimulatorScene> simulator;
    test::TempFolder game_folder;
    fs::path game_dir;
    wxUIActionSimulator input;
};

TEST_F(ClassicWindowToolsTest, NextLaunchShowsTheLastSearchGreyedUntilItsServersAnswer) {
    open_window();
    ASSERT_EQ(Classic::browser(window).rows().size(), 3u);
    EXPECT_FALSE(Classic::browser(window).showing_snapshot());
    EXPECT_TRUE(fs::exists(public_folder.data_folder() / SNAPSHOT_FILE_NAME));
    close_window();

    // Docks Night and then Packed answer when the test lets them (well within the query's
    // time-out, 2 s: the window may take long to build under a sanitizer), Point Man Arena not
    // at all (the search then ends with that time-out).
    simulator->farm().update(farm_id("Docks Night"), [](sim::GameServerConfig& c) {
        c.held = true;
        c.players.pop_back();  // the fresh answer differs from the snapshot
    });
    simulator->farm().update(farm_id("Packed"), [](sim::GameServerConfig& c) { c.held = true; });
    simulator->farm().update(farm_id("Point Man Arena"),
                             [](sim::GameServerConfig& c) { c.silent = true; });

    open_window_only(false);
    // The first layout and paint are slow under a sanitizer: over before the search starts.
    ASSERT_TRUE(pump_until([&] { return window->IsShownOnScreen(); }));
    pump_for(300ms);
    ASSERT_TRUE(Classic::browser(window).search());
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).showing_snapshot(); }, 3s));
    // Before any answer: the servers answer only when the test lets them. (How soon it shows is
    // measured by bench_snapshot_launch_ui.)
    ASSERT_EQ(Classic::browser(window).rows().size(), 3u);
    ASSERT_TRUE(Classic::model(window));
    for (unsigned row = 0; row < 3; ++row) {
        EXPECT_TRUE(Classic::browser(window).is_stale(Classic::browser(window).rows()[row]));
        wxDataViewItemAttr attr;
        EXPECT_TRUE(Classic::model(window)->GetAttrByRow(row, 3, attr)) << "greyed";
    }
    EXPECT_EQ(Classic::browser(window).list_text().rfind("Last search: ", 0), 0u)
        << Classic::browser(window).list_text();
    EXPECT_NE(Classic::browser(window).list_text().find("Finding servers..."), std::string::npos);
    // The country the last search found is shown at once.
    EXPECT_EQ(Classic::browser(window).rows()[0].get_text("country_name"), "Germany");
    // (The greyed rows' picture is the network-gone test's: a screenshot here could outlast the
    // query's time-out.)
    simulator->farm().update(farm_id("Docks Night"),
                             [](sim::GameServerConfig& c) { c.held = false; });

    // Docks Night's answer replaces its row while the others still wait.
    ASSERT_TRUE(pump_until([&] {
        return !Classic::browser(window).is_stale(
            Classic::browser(window).rows()[row_of("Docks Night")]);
    }));
    EXPECT_TRUE(Classic::browser(window).showing_snapshot());
    EXPECT_TRUE(
        Classic::browser(window).is_stale(Classic::browser(window).rows()[row_of("Packed")]));
    EXPECT_EQ(Classic::browser(window).rows()[row_of("Docks Night")].get_text("numplayers"), "1");
    EXPECT_EQ(Classic::browser(window).rows()[row_of("Docks Night")].get_text("country_name"),
              "Germany");
    simulator->farm().update(farm_id("Packed"), [](sim::GameServerConfig& c) { c.held = false; });

    // The search's end replaces the list: the silent server is gone.
    ASSERT_TRUE(pump_until([&] { return !Classic::searching(window); }));
    EXPECT_FALSE(Classic::browser(window).showing_snapshot());
    EXPECT_EQ(names_of(Classic::browser(window).rows()),
              (std::set<std::string>{"Docks Night", "Packed"}));
    EXPECT_FALSE(Classic::browser(window).is_stale(Classic::browser(window).rows()[0]));
    EXPECT_EQ(Classic::browser(window).list_text().rfind("Found 2 servers", 0), 0u)
        << Classic::browser(window).list_text();
    EXPECT_TRUE(other_boxes().empty()) << testing::PrintToString(other_boxes());
}

// The network gone: the master list and every server refuse at once. The last search stays
// listed, greyed, and the status says that nothing answered and when that list is from.
TEST_F(ClassicWindowToolsTest, WithTheNetworkGoneTheLastSearchStaysGreyed) {
    open_window();
    ASSERT_EQ(Classic::browser(window).rows().size(), 3u);
    close_window();
    const std::int64_t searched_at = load_snapshot(public_folder.data_folder() / SNAPSHOT_FILE_NAME)
                                         .value_or(ServerSnapshot{})
                                         .searched_at;
    ASSERT_GT(searched_at, 0);
    simulator->stop();

    open_window_only();
    ASSERT_TRUE(pump_until([&] { return Classic::model(window) && !Classic::searching(window); }));
    EXPECT_EQ(Classic::browser(window).list_text(),
              nothing_answered_text(searched_at, unix_seconds_now()));
    EXPECT_EQ(names_of(Classic::browser(window).rows()),
              (std::set<std::string>{"Docks Night", "Packed", "Point Man Arena"}));
    for (unsigned row = 0; row < 3; ++row)
        EXPECT_TRUE(Classic::browser(window).is_stale(Classic::browser(window).rows()[row])) << row;
    EXPECT_FALSE(Classic::browser(window).showing_snapshot());
    EXPECT_TRUE(Classic::controls(window).find_button->IsEnabled());
    pump_for(100ms);
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "no_network.png"));
}

TEST_F(ClassicWindowToolsTest, DamagedSnapshotIsPassedOver) {
    test::write_text(public_folder.data_folder() / SNAPSHOT_FILE_NAME,
                     R"({"version": 1, "searched_at": 1700000000, "servers": [[["hostname", "Ha)");
    open_window_only();
    bool shown = false;
    ASSERT_TRUE(pump_until([&] {
        shown = shown || Classic::browser(window).showing_snapshot();
        return Classic::model(window) && !Classic::searching(window);
    }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(Classic::browser(window).rows().size(), 3u);
    EXPECT_EQ(Classic::browser(window).list_text().rfind("Found 3 servers", 0), 0u)
        << Classic::browser(window).list_text();
    EXPECT_TRUE(other_boxes().empty()) << testing::PrintToString(other_boxes());
}

TEST_F(ClassicWindowToolsTest, FilterFindsAPlayerHidesFullServersAndIsKept) {
    open_window();
    focus_window();
    ASSERT_EQ(Classic::browser(window).rows().size(), 3u);

    // Ctrl+F goes to the filter field; typing narrows the list to the servers Fettel is on.
    input.Char('f', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && (focus == Classic::controls(window).filter_field ||
                         focus->GetParent() == Classic::controls(window).filter_field);
    }));
    input.Text("fettel");
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().text == "fettel"; }));
    EXPECT_EQ(names_of(Classic::browser(window).rows()),
              (std::set<std::string>{"Docks Night", "Point Man Arena"}));
    EXPECT_EQ(Classic::browser(window).all().size(), 3u);
    EXPECT_EQ(cell(row_of("Docks Night"), 3), "Docks Night \u2014 Fettel");
    EXPECT_EQ(cell(row_of("Point Man Arena"), 3), "Point Man Arena \u2014 FETTEL");
    EXPECT_EQ(Classic::status_text(window),
              "Found 3 servers with 7 total players. Showing 2 of 3 servers.");
    pump_for(100ms);
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "filter_player.png"));

    // The selection and the join work on the shown rows.
    const std::size_t arena = row_of("Point Man Arena");
    Classic::controls(window).server_list->Select(
        Classic::model(window)->GetItem(static_cast<unsigned>(arena)));
    EXPECT_EQ(Classic::selected_record(window)->get_text("hostname"), "Point Man Arena");

    // Esc in the field empties it; Hide full then hides exactly the full server.
    input.Char(WXK_ESCAPE);
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().text.empty(); }));
    EXPECT_EQ(Classic::browser(window).rows().size(), 3u);
    click(Classic::controls(window).hide_full_box);
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().hide_full; }));
    EXPECT_EQ(names_of(Classic::browser(window).rows()),
              (std::set<std::string>{"Docks Night", "Point Man Arena"}));
    EXPECT_EQ(Classic::status_text(window),
              "Found 3 servers with 7 total players. Showing 2 of 3 servers.");

    // Kept in the settings for the next window, which opens with the filter on.
    close_window();
    ConfigManager config;
    EXPECT_TRUE(load_filter(config).hide_full);
    open_window();
    EXPECT_TRUE(Classic::controls(window).hide_full_box->GetValue());
    EXPECT_EQ(Classic::browser(window).rows().size(), 2u);
    EXPECT_EQ(Classic::browser(window).all().size(), 3u);
}

TEST_F(ClassicWindowToolsTest, TypingOrCtrlFInTheFocusedListGoesToTheFilter) {
    open_window();
    focus_window();
    auto focus_in = [](wxWindow* control) {
        return pump_until([&] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus && (focus == control || focus->GetParent() == control);
        });
    };
    auto focus_list = [&] {
        Classic::controls(window).server_list->SetFocus();
        Classic::controls(window).server_list->Select(Classic::model(window)->GetItem(0));
        return focus_in(Classic::controls(window).server_list);
    };

    // The list's own search must not take the keys: they go on in the filter field.
    ASSERT_TRUE(focus_list());
    input.Text("fet");
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().text == "fet"; }));
    EXPECT_TRUE(focus_in(Classic::controls(window).filter_field));
    input.Text("tel");
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().text == "fettel"; }));

    // Ctrl+F selects the field's text, which the typing then replaces.
    ASSERT_TRUE(focus_list());
    input.Char('f', wxMOD_CONTROL);
    ASSERT_TRUE(focus_in(Classic::controls(window).filter_field));
    input.Text("packed");
    ASSERT_TRUE(pump_until([&] { return Classic::browser(window).filter().text == "packed"; }));
    EXPECT_EQ(names_of(Classic::browser(window).rows()), (std::set<std::string>{"Packed"}));
}

TEST_F(ClassicWindowToolsTest, WaitForASlotJoinsOnceAPlayerLeavesAndTheServerBecomesRecent) {
    open_window();
    ASSERT_NE(row_of("Packed"), SIZE_MAX);
    EXPECT_FALSE(Classic::controls(window).stop_wait_item->IsEnabled());
    ASSERT_EQ(Classic::controls(window).recent_menu->GetMenuItemCount(), 1u);
    EXPECT_FALSE(
        Classic::controls(window).recent_menu->FindItemByPosition(0)->IsEnabled());  // "No recent
                                                                                     // servers"

    Classic::join_target(window, Classic::browser(window).rows()[row_of("Packed")]);
    EXPECT_EQ(offers, (std::vector<std::string>{"Packed"}));
    ASSERT_TRUE(Classic::browser(window).slot_wait().active());
    EXPECT_TRUE(Classic::controls(window).stop_wait_item->IsEnabled());
    EXPECT_EQ(Classic::status_text(window), "Waiting for a slot (2/2, 0:00). Esc stops.");

    // Still full: the wait goes on and nothing starts.
    Classic::browser(window).slot_wait().poll_now();
    pump_for(500ms);
    EXPECT_TRUE(Classic::browser(window).slot_wait().active());
    EXPECT_FALSE(fs::exists(game_dir / "record"));

    // A player leaves; the next poll, at most 5 s later, starts the game (time allowed for a
    // busy machine).
    simulator->farm().update(farm_id("Packed"),
                             [](sim::GameServerConfig& c) { c.players.pop_back(); });
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return fs::exists(game_dir / "record"); }, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - left, 12s);
    EXPECT_EQ(test::read_game_record(game_dir), "[+join][" + address_of("Packed") + "]");
    EXPECT_FALSE(Classic::browser(window).slot_wait().active());
    EXPECT_FALSE(Classic::controls(window).stop_wait_item->IsEnabled());
    EXPECT_EQ(notices, (std::vector<std::string>{"Free slot: A slot is free on Packed."}));

    // The join puts the server in the Servers menu's recent list, which joins it again.
    ASSERT_TRUE(pump_until([&] { return Classic::recent_servers(window).size() == 1; }));
    ASSERT_EQ(Classic::controls(window).recent_menu->GetMenuItemCount(), 1u);
    wxMenuItem* entry = Classic::controls(window).recent_menu->FindItemByPosition(0);
    EXPECT_EQ(entry->GetItemLabelText().utf8_string(), "Packed (" + address_of("Packed") + ")");
    ASSERT_TRUE(pump_until([&] { return !Classic::game_running(window); }));
    fs::remove(game_dir / "record");
    // The list still has it full: the normal join path makes the offer again.
    full_server_choice = FullServerChoice::join_anyway;
    wxCommandEvent chosen(wxEVT_MENU, entry->GetId());
    window->ProcessWindowEvent(chosen);
    ASSERT_TRUE(pump_until([&] { return fs::exists(game_dir / "record"); }, 8s));
    EXPECT_EQ(offers.size(), 2u);
    EXPECT_TRUE(other_boxes().empty()) << testing::PrintToString(other_boxes());
}

TEST_F(ClassicWindowToolsTest, EscapeOrTheMenuStopsTheWait) {
    open_window();
    focus_window();
    Classic::join_target(window, Classic::browser(window).rows()[row_of("Packed")]);
    ASSERT_TRUE(Classic::browser(window).slot_wait().active());
    ASSERT_TRUE(pump_until(
        [&] {
            if (Classic::browser(window).slot_wait().active()) input.Char(WXK_ESCAPE);
            return !Classic::browser(window).slot_wait().active();
        },
        5s));
    EXPECT_EQ(Classic::status_text(window), "Stopped waiting for a slot.");

    Classic::join_target(window, Classic::browser(window).rows()[row_of("Packed")]);
    ASSERT_TRUE(Classic::browser(window).slot_wait().active());
    wxCommandEvent stop(wxEVT_MENU, Classic::controls(window).stop_wait_item->GetId());
    window->ProcessWindowEvent(stop);
    EXPECT_FALSE(Classic::browser(window).slot_wait().active());

    full_server_choice = FullServerChoice::cancel;
    Classic::join_target(window, Classic::browser(window).rows()[row_of("Packed")]);
    EXPECT_FALSE(Classic::browser(window).slot_wait().active());
    pump_for(300ms);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
    EXPECT_TRUE(load_recent_servers(*Classic::browser(window).config()).empty());
}

TEST(ClassicWindowSearch, NewServersShowAsTheyAnswer) {
    if (!test::other_loopback_addresses_answer()) GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(test::slow_search_scene());
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder(), {{"lobby_url", ""}}));

    // The search starts once the window is up: a window slow to build under a sanitizer could
    // otherwise miss the answers before the end.
    auto* window = new MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0",
                                         make_browser(classic_browser_policy()));
    std::vector<std::string> boxes;
    Classic::replace_dialogs(
        window, {.show_message = [&boxes](const std::string& m, const std::string& c, long) {
            boxes.push_back(c + ": " + m);
        }});
    window->Show();
    ASSERT_TRUE(Classic::browser(window).search());
    ASSERT_TRUE(pump_until([&] {
        return Classic::browser(window).rows().size() == 3u ||
               (!Classic::searching(window) && simulator.master_list().requests() == 1);
    }));
    EXPECT_TRUE(Classic::searching(window)) << "rows came only with the end of the search";
    EXPECT_EQ(names_of(Classic::browser(window).rows()),
              (std::set<std::string>{"Server 25", "Server 26", "Server 27"}));
    ASSERT_TRUE(pump_until([&] { return !Classic::searching(window); }));
    EXPECT_EQ(Classic::browser(window).rows().size(), 3u);
    EXPECT_EQ(simulator.master_list().requests(), 1u);

    wxWeakRef<MultiplayerWindow> alive(window);
    window->Close(true);
    pump_until([&] { return !alive; });
    simulator.stop();
}

}  // namespace
}  // namespace tarnwick::ui
