// The themed window's list filter driven as a player drives it: keys through the display, clicks
// on the bar, and the filter kept in the settings for the next window.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "build_paths.h"
#include "game_servers.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "server_records.h"
#include "services/core/display_text.h"
#include "services/fear_window/list_filter_bar.h"
#include "services/settings/config_manager.h"
#include "test_support.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ServerRecord server(const std::string& name, int players, int capacity,
                    const std::vector<std::string>& names, const std::string& ip,
                    int port = 27888) {
    return test::server_record(name, players)
        .map("Bypass")
        .max(capacity)
        .ip(ip)
        .port(port)
        .player_names(names, "3", "40");
}

fs::path screenshots() {
    fs::path folder = fs::path(tarnwick::test::binary_dir()) / "screenshots" / "fear_window";
    fs::create_directories(folder);
    return folder;
}

using test::names_of;

class FearWindowFilterTest : public test::ThemedWindowTest {
  protected:
    // Raised, so typed keys reach it; the search fails fast against the closed port.
    void open_window() {
        ThemedWindowTest::open_window();
        ASSERT_TRUE(test::bring_to_front(window));
    }
    void settle() { pump_for(100ms); }
    void click(int x, int y) {
        input.MouseMove(window->ClientToScreen(wxPoint(x, y)));
        settle();
        input.MouseClick();
    }
    wxImage render() {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        {
            wxMemoryDC dc(bitmap);
            Themed::paint(window, dc);
        }
        return bitmap.ConvertToImage();
    }
    std::string settings_text() {
        return test::read_text(public_folder.data_folder() / "launcher_config.ini");
    }

    wxUIActionSimulator input;
};

TEST_F(FearWindowFilterTest, TypingAPlayersNameLeavesExactlyTheServersHeIsOn) {
    open_window();
    Themed::browser(window).deliver_list({
        server("Docks Night", 2, 16, {"Fettel", "Bob"}, "10.0.0.1"),
        server("Alma's Playground", 1, 16, {"Alice"}, "10.0.0.2"),
        server("Point Man Arena", 3, 16, {"Jin", "FETTEL"}, "10.0.0.3"),
        server("Armacham Labs", 0, 16, {}, "10.0.0.4"),
    });
    ASSERT_EQ(Themed::browser(window).rows().size(), 4u);

    input.Char('f', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] { return Themed::filter_open(window); }));
    input.Text("fettel");
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text == "fettel"; }));
    EXPECT_EQ(names_of(Themed::browser(window).rows()),
              (std::set<std::string>{"Docks Night", "Point Man Arena"}));
    EXPECT_EQ(names_of(Themed::browser(window).all()).size(), 4u);
    for (int i = 0; i < static_cast<int>(Themed::browser(window).rows().size()); ++i)
        EXPECT_EQ(lower_text(Themed::matched_player(window, i)), "fettel");
    EXPECT_EQ(Themed::status(window), "Showing 2 of 4 servers.");
    // The footer counts what the list shows.
    EXPECT_EQ(fear::footer_totals(Themed::browser(window).rows()), "Servers: 2 | Players: 5");
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "filter_player_match.png"));

    // The keyboard moves over the shown servers only.
    input.Char(WXK_DOWN);
    input.Char(WXK_DOWN);
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 1; }));
    input.Char(WXK_DOWN);
    settle();
    EXPECT_EQ(Themed::selected_row(window), 1);

    // Backspace takes a character back; nothing matches "fettelx".
    input.Char('x');
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text == "fettelx"; }));
    EXPECT_TRUE(Themed::browser(window).rows().empty());
    EXPECT_EQ(Themed::selected_row(window), -1);
    input.Char(WXK_BACK);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text == "fettel"; }));
    EXPECT_EQ(Themed::browser(window).rows().size(), 2u);

    // Ctrl+A selects the whole text: a character typed then replaces it, and Backspace after
    // another Ctrl+A takes it all off.
    input.Char('a', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] { return Themed::filter_text_selected(window); }));
    input.Text("jin");
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text == "jin"; }));
    EXPECT_EQ(names_of(Themed::browser(window).rows()), (std::set<std::string>{"Point Man Arena"}));
    input.Char('a', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] { return Themed::filter_text_selected(window); }));
    input.Char(WXK_BACK);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text.empty(); }));
    input.Text("fettel");
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text == "fettel"; }));
    EXPECT_FALSE(Themed::filter_text_selected(window));
    EXPECT_EQ(Themed::browser(window).rows().size(), 2u);

    // Esc closes the bar and keeps the filter; Esc again takes the text off.
    input.Char(WXK_ESCAPE);
    ASSERT_TRUE(pump_until([&] { return !Themed::filter_open(window); }));
    EXPECT_EQ(Themed::browser(window).rows().size(), 2u);
    EXPECT_NE(settings_text().find("text = fettel"), std::string::npos) << "saved when closed";
    input.Char(WXK_ESCAPE);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().text.empty(); }));
    EXPECT_EQ(Themed::browser(window).rows().size(), 4u);
    EXPECT_FALSE(Themed::browser(window).filter().active());
    EXPECT_EQ(Themed::matched_player(window, 0), "");
    // No filter, no count of what it shows: the list's own text is back.
    EXPECT_EQ(Themed::status(window), "Found 4 servers.");
}

TEST_F(FearWindowFilterTest, HideFullHidesExactlyTheFullServers) {
    open_window();
    Themed::browser(window).deliver_list({
        server("Full", 16, 16, {}, "10.0.0.1"),
        server("Overfull", 17, 16, {}, "10.0.0.2"),
        server("Almost", 15, 16, {}, "10.0.0.3"),
        server("No capacity", 4, 0, {}, "10.0.0.4"),
        server("Empty", 0, 8, {}, "10.0.0.5"),
    });
    input.Char('/');
    ASSERT_TRUE(pump_until([&] { return Themed::filter_open(window); }));
    input.Char('f', wxMOD_ALT);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().hide_full; }));
    EXPECT_EQ(names_of(Themed::browser(window).rows()),
              (std::set<std::string>{"Almost", "No capacity", "Empty"}));
    EXPECT_EQ(Themed::status(window), "Showing 3 of 5 servers.");

    // The switches are clicked on the bar too: hide empty on, hide full off.
    const auto centre = [](fear::FilterControl c) {
        const fear::Rect& r = fear::filter_bar_rect(c);
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    };
    wxPoint empty = centre(fear::FilterControl::hide_empty);
    click(empty.x, empty.y);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().hide_empty; }));
    wxPoint full = centre(fear::FilterControl::hide_full);
    click(full.x, full.y);
    ASSERT_TRUE(pump_until([&] { return !Themed::browser(window).filter().hide_full; }));
    EXPECT_EQ(names_of(Themed::browser(window).rows()),
              (std::set<std::string>{"Full", "Overfull", "Almost", "No capacity"}));
    // A click on the ping box steps its limit; the clicks never sorted the list.
    wxPoint ping = centre(fear::FilterControl::ping);
    click(ping.x, ping.y);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).filter().max_ping == 50; }));
    EXPECT_EQ(Themed::browser(window).sort_column(), "numplayers");
    EXPECT_EQ(Themed::browser(window).rows().size(), 4u);  // every ping is 42
    render().SaveFile(wxString::FromUTF8((screenshots() / "filter_switches.png").string()),
                      wxBITMAP_TYPE_PNG);
}

// Both presses of a quick double click count as clicks, on the filter bar and on the header (the
// second arrives as a double click only).
TEST_F(FearWindowFilterTest, QuickSecondClickCountsOnTheBarAndTheHeader) {
    open_window();
    Themed::browser(window).deliver_list(
        {server("Alpha", 1, 16, {}, "10.0.0.1"), server("Bravo", 2, 16, {}, "10.0.0.2")});
    input.Char('/');
    ASSERT_TRUE(pump_until([&] { return Themed::filter_open(window); }));
    const fear::Rect& ping = fear::filter_bar_rect(fear::FilterControl::ping);
    input.MouseMove(
        window->ClientToScreen(wxPoint(ping.x + ping.width / 2, ping.y + ping.height / 2)));
    settle();
    input.MouseDblClick();
    const int twice = next_ping_limit(next_ping_limit(0));
    EXPECT_TRUE(pump_until([&] { return Themed::browser(window).filter().max_ping == twice; }, 5s))
        << "limit " << Themed::browser(window).filter().max_ping;

    input.Char(WXK_ESCAPE);
    ASSERT_TRUE(pump_until([&] { return !Themed::filter_open(window); }));
    // A new column sorts ascending with the first click and turns round with the second.
    input.MouseMove(window->ClientToScreen(wxPoint(120, 115)));  // "Server Name"
    settle();
    input.MouseDblClick();
    EXPECT_TRUE(pump_until(
        [&] {
            return Themed::browser(window).sort_column() == "hostname" &&
                   !Themed::browser(window).sort_ascending();
        },
        5s));
}

// Sorting, selecting and refreshing one server work on the shown servers; the refresh reaches
// the full list, and a new search is filtered again.
TEST_F(FearWindowFilterTest, SortRefreshAndSearchWorkOnTheFilteredList) {
    sim::GameServerFarm farm;
    sim::GameServerConfig answer;
    answer.hostname = "Bravo Docks";
    answer.mapname = "Docks";
    answer.players = {{"Zed", 1, 30}};
    const int id = farm.add(answer);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(farm.start());
    const int port = farm.address(id)->port;

    open_window();
    Themed::browser(window).deliver_list({
        server("Alpha Docks", 1, 16, {}, "10.0.0.1"),
        server("Bravo Docks", 2, 16, {}, "127.0.0.1", port),
        server("Charlie Farm", 3, 16, {}, "10.0.0.3"),
        server("Delta Docks", 4, 16, {}, "10.0.0.4"),
    });
    ServerFilter docks;
    docks.text = "docks";
    Themed::set_filter(window, docks);
    ASSERT_EQ(Themed::browser(window).rows().size(), 3u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"),
              "Delta Docks");  // fullest first

    // A header click sorts the shown servers (the bar is closed: the header is the header).
    click(120, 115);
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).sort_column() == "hostname"; }));
    ASSERT_EQ(Themed::browser(window).rows().size(), 3u);
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Alpha Docks");
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("hostname"), "Bravo Docks");

    // A row click refreshes that server: the shown row and the full list take the answer.
    click(400, 130 + 20 + 10);
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 1; }));
    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).last_status() ==
               "Server 127.0.0.1:" + std::to_string(port) + " updated.";
    }));
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("numplayers"), "1");
    bool full_list_updated = false;
    for (const auto& s : Themed::browser(window).all())
        if (s.get_text("hostname") == "Bravo Docks")
            full_list_updated = s.get_text("numplayers") == "1";
    EXPECT_TRUE(full_list_updated);
    Themed::set_filter(window, {});
    ASSERT_EQ(Themed::browser(window).rows().size(), 4u);
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("numplayers"), "1");
    EXPECT_EQ(Themed::selected_row(window), 1) << "the selected server stays selected";

    // A new search's list is filtered again, and the status tells both counts.
    Themed::set_filter(window, docks);
    Themed::browser(window).deliver_list({server("Echo Farm", 1, 16, {}, "10.0.0.5"),
                                          server("Foxtrot Docks", 1, 16, {}, "10.0.0.6")});
    EXPECT_EQ(names_of(Themed::browser(window).rows()), (std::set<std::string>{"Foxtrot Docks"}));
    EXPECT_EQ(Themed::status(window), "Found 2 servers. Showing 1 of 2 servers.");
    farm.stop();
}

TEST_F(FearWindowFilterTest, FilterIsSavedOnceAndSurvivesANewWindow) {
    open_window();
    Themed::browser(window).deliver_list(
        {server("Full", 16, 16, {}, "10.0.0.1"), server("Open", 3, 16, {"Wraith"}, "10.0.0.2")});
    const std::string before = settings_text();
    input.Char('f', wxMOD_CONTROL);
    ASSERT_TRUE(pump_until([&] { return Themed::filter_open(window); }));
    input.Text("wra");
    input.Char('p', wxMOD_ALT);
    ASSERT_TRUE(pump_until([&] {
        return Themed::browser(window).filter().text == "wra" &&
               Themed::browser(window).filter().hide_password;
    }));
    // Not a write per key: the file is as it was until the bar closes (or a pause).
    EXPECT_EQ(settings_text(), before);
    input.Char(WXK_RETURN);
    ASSERT_TRUE(pump_until([&] { return !Themed::filter_open(window); }));
    const std::string saved = settings_text();
    EXPECT_NE(saved.find("[Filter]"), std::string::npos);
    EXPECT_NE(saved.find("text = wra"), std::string::npos);
    EXPECT_NE(saved.find("hide_password = True"), std::string::npos);

    // The marker on the header tells that a filter applies; a click on it opens the bar.
    wxImage image = render();
    const fear::Rect& marker = fear::FILTER_MARKER_RECT;
    const int r = image.GetRed(marker.x + 4, marker.y + 3);
    EXPECT_GT(r, image.GetGreen(marker.x + 4, marker.y + 3) + 30) << "the marker's fill";
    image.SaveFile(wxString::FromUTF8((screenshots() / "filter_marker.png").string()),
                   wxBITMAP_TYPE_PNG);
    click(marker.x + marker.width / 2, marker.y + marker.height / 2);
    ASSERT_TRUE(pump_until([&] { return Themed::filter_open(window); }));
    EXPECT_EQ(Themed::browser(window).sort_column(), "numplayers");
    close_window();

    open_window();
    EXPECT_EQ(Themed::browser(window).filter().text, "wra");
    EXPECT_TRUE(Themed::browser(window).filter().hide_password);
    EXPECT_FALSE(Themed::filter_open(window));
    EXPECT_EQ(Themed::status(window), "Found 0 servers. Showing 0 of 0 servers.");
    Themed::browser(window).deliver_list(
        {server("Full", 16, 16, {}, "10.0.0.1"), server("Open", 3, 16, {"Wraith"}, "10.0.0.2")});
    EXPECT_EQ(names_of(Themed::browser(window).rows()), (std::set<std::string>{"Open"}));
    EXPECT_EQ(Themed::matched_player(window, 0), "Wraith");
}

}  // namespace
}  // namespace tarnwick::ui
