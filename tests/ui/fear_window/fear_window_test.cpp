// The themed window on a real display: painting read back from an offscreen bitmap at the
// layout's coordinates, synthetic mouse and key events, and input simulated through the display.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "build_paths.h"
#include "game_servers.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "server_records.h"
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

// Checks that what the themed window draws and what it holds agree after clicks, wheel turns,
// keys, sorts and late answers. Tests put records built by server() into the window's browser,
// through fill() or deliver_list(), act on the window through Themed or the input simulator, then
// read its state or the pixels of render(). Rows are found by layout: the first starts at y 130
// and each is 20 high, so the middle of row 2 is y 180. Eleven rows are visible, which the
// scrolling tests count on. Where a query is meant to run, the records carry loopback addresses.
ServerRecord server(const std::string& name, int players, const std::string& ip = "10.0.0.1",
                    int port = 27888) {
    return test::server_record(name, players).ip(ip).port(port);
}

struct Pixel {
    int r, g, b;
};

class FearWindowTest : public test::ThemedWindowTest {
  protected:
    // The search fails fast against the closed port.
    void SetUp() override { open_window(); }

    wxImage render() {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        {
            // The inner scope ends the DC, which releases the bitmap, before the bitmap is
            // converted to an image.
            wxMemoryDC dc(bitmap);
            Themed::paint(window, dc);
        }
        return bitmap.ConvertToImage();
    }
    static Pixel at(const wxImage& image, int x, int y) {
        return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    }
    // Delivers count servers, as a search would; edit changes them first.
    void fill(int count, const std::function<void(std::vector<ServerRecord>&)>& edit = {}) {
        std::vector<ServerRecord> list;
        for (int i = 0; i < count; ++i)
            list.push_back(
                server("S" + std::to_string(i), count - i, "10.0.0." + std::to_string(i + 1)));
        if (edit) edit(list);
        Themed::browser(window).deliver_list(std::move(list));
    }
};

// Source-over blending of one colour channel, as the translucent fills do it.
int blend(int under, int over, int alpha) {
    // Adding 127 before dividing by 255 rounds to the nearest value. For example, 20 over 100 at
    // alpha 128 is (2560 + 12700 + 127) / 255 = 60. Alpha 0 gives under and alpha 255 gives over
    // exactly.
    return (over * alpha + under * (255 - alpha) + 127) / 255;
}

void expect_near(const Pixel& actual, const Pixel& expected, int tolerance, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// The expected colours are worked out from the pixel read on row 0 instead of fixed values, so the
// test does not need to know the background. It relies on the background at this x varying by no
// more than the tolerance between rows. The selected row is an even one, so its fill is not mixed
// with a stripe.
TEST_F(FearWindowTest, TableFillsStripesSelectionAndHeader) {
    fill(3);
    Themed::select_row(window, 2);
    wxImage image = render();
    const int x = 760;  // inside the Map column, right of any text
    auto row_y = [](int row) { return 130 + 20 * row + 10; };

    Pixel row0 = at(image, x, row_y(0));
    Pixel row1 = at(image, x, row_y(1));
    Pixel row2 = at(image, x, row_y(2));
    Pixel row3 = at(image, x, row_y(3));
    Pixel row4 = at(image, x, row_y(4));
    Pixel row5 = at(image, x, row_y(5));
    // Odd visible rows get the stripe, the selected row the selection fill.
    expect_near(row1, {blend(row0.r, 20, 128), blend(row0.g, 20, 128), blend(row0.b, 20, 128)}, 4,
                "stripe on row 1");
    expect_near(row2, {blend(row0.r, 94, 200), blend(row0.g, 18, 200), blend(row0.b, 10, 200)}, 4,
                "selection on row 2");
    // Below the last record only the table background: no stripe on row 3 or 5.
    expect_near(row3, row4, 4, "no stripe below the records");
    // Row 4 is the reference because an even row has no stripe in any case; rows 3 and 5 would
    // differ from it if stripes went on below the records.
    expect_near(row5, row4, 4, "no stripe below the records");

    // Header: the header fill over the table fill.
    Pixel header = at(image, x, 120);
    expect_near(header, {blend(row0.r, 50, 192), blend(row0.g, 50, 192), blend(row0.b, 50, 192)}, 4,
                "header fill");
}

// The labels differ in width, so a fixed right edge means that the button's left edge moves with
// its text. The buttons are read after render(), when the window has been painted with the new
// selection.
TEST_F(FearWindowTest, JoinLabelAlwaysEndsAt780) {
    fill(3);
    for (int selected : {-1, 1}) {
        Themed::select_row(window, selected);
        render();
        const auto& join = Themed::buttons(window).back();
        EXPECT_EQ(join.key, "join");
        EXPECT_EQ(join.label, selected == -1 ? "Join" : "Join Server");
        EXPECT_EQ(join.rect.x + join.rect.width, 780);
    }
    // The loop's last pass left row 1 selected, yet once Ann is picked the label names the friend.
    // Her whereabouts point at S0, which is in the list.
    set_friends({"Ann"});
    Themed::browser(window).friends().whereabouts() = {{"Ann", "S0"}};
    Themed::pick_friend(window, 0);
    render();
    EXPECT_EQ(Themed::buttons(window).back().label, "Join Friend");
    EXPECT_EQ(Themed::buttons(window).back().rect.right(), 780);
}

// Looks for a gold pixel in the row's 20 lines, with to_x itself left out. Strong red and green
// with little blue is what counts, so white text does not match: its blue is far above 90.
bool has_star_pixels(const wxImage& image, int row, int from_x, int to_x) {
    for (int y = 130 + 20 * row; y < 150 + 20 * row; ++y)
        for (int x = from_x; x < to_x; ++x)
            if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 140 && image.GetBlue(x, y) < 90)
                return true;
    return false;
}

// Both servers are favourites, so only the width of the name can make the difference. Sixty wide
// letters leave no room for a star in the name column, and the player counts keep the short name
// on row 0.
TEST_F(FearWindowTest, FavouriteStarOnlyWhenItFits) {
    Themed::browser(window).deliver_list(
        {server("Short", 2, "10.0.0.1"), server(std::string(60, 'W'), 1, "10.0.0.2")});
    Themed::browser(window).config()->add_favorite_server("10.0.0.1", 27888);
    Themed::browser(window).config()->add_favorite_server("10.0.0.2", 27888);
    wxImage image = render();
    EXPECT_TRUE(has_star_pixels(image, 0, 110, 352));
    EXPECT_FALSE(has_star_pixels(image, 1, 110, 352));
}

// A wheel delta of 120 is one notch, so a rotation of -120 is one notch down and 360 is three
// notches up.
wxMouseEvent mouse(wxEventType type, int x, int y, int rotation = 0) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    return e;
}

TEST_F(FearWindowTest, HeaderClicksSortAndFlip) {
    fill(4);
    auto click = mouse(wxEVT_LEFT_DOWN, 120, 115);  // Server Name header
    Themed::send(window, click);
    EXPECT_EQ(Themed::browser(window).sort_column(), "hostname");
    EXPECT_TRUE(Themed::browser(window).sort_ascending());
    EXPECT_EQ(Themed::browser(window).rows().front().get_text("hostname"), "S0");
    Themed::send(window, click);
    EXPECT_FALSE(Themed::browser(window).sort_ascending());
    EXPECT_EQ(Themed::browser(window).rows().front().get_text("hostname"), "S3");
    // The name column was left descending, but a click on another column starts ascending again.
    auto lock = mouse(wxEVT_LEFT_DOWN, 90, 115);
    Themed::send(window, lock);
    EXPECT_EQ(Themed::browser(window).sort_column(), "password");
    EXPECT_TRUE(Themed::browser(window).sort_ascending());
    // The second press of a quick double click arrives as the double click alone.
    auto dbl = mouse(wxEVT_LEFT_DCLICK, 90, 115);
    Themed::send(window, dbl);
    EXPECT_FALSE(Themed::browser(window).sort_ascending());
}

TEST_F(FearWindowTest, RowClicksWheelAndKeys) {
    fill(25);
    Themed::pick_friend(window, 3);
    // y 349 is the last pixel line of row 10, the lowest visible row: (349 - 130) / 20 is 10 in
    // whole numbers.
    auto last_row = mouse(wxEVT_LEFT_DOWN, 400, 349);
    Themed::send(window, last_row);
    EXPECT_EQ(Themed::selected_row(window), 10);
    EXPECT_EQ(Themed::picked_friend(window), -1);
    EXPECT_TRUE(Themed::selection_refresh_pending(window));
    Themed::stop_selection_refresh(window);

    // Thirty notches are more than the table can scroll. With 25 records and 11 visible rows the
    // offset has to stop at 14.
    for (int i = 0; i < 30; ++i) {
        auto wheel = mouse(wxEVT_MOUSEWHEEL, 60, 20, -120);  // over the title: scrolls the table
        Themed::send(window, wheel);
    }
    EXPECT_EQ(Themed::scroll_offset(window), 14);
    auto up = mouse(wxEVT_MOUSEWHEEL, 400, 200, 360);
    Themed::send(window, up);
    // Three notches in one event still move the table by a single row, from 14 to 13.
    EXPECT_EQ(Themed::scroll_offset(window), 13);

    fill(8);
    Themed::scroll_to(window, 0);
    Themed::select_row(window, -1);
    // With 8 records, row 9 is visible but empty, so a click there selects nothing. All 8 fit in
    // the 11 visible rows, so the wheel has nothing to scroll either.
    auto below = mouse(wxEVT_LEFT_DOWN, 400, 130 + 20 * 9 + 5);
    Themed::send(window, below);
    EXPECT_EQ(Themed::selected_row(window), -1);
    auto wheel = mouse(wxEVT_MOUSEWHEEL, 400, 200, -120);
    Themed::send(window, wheel);
    EXPECT_EQ(Themed::scroll_offset(window), 0);

    fill(25);
    Themed::scroll_to(window, 0);
    Themed::select_row(window, -1);
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_DOWN;
    Themed::send(window, down);
    EXPECT_EQ(Themed::selected_row(window), 0);
    // With no selection the first Down took row 0. Eleven more reach row 11, one past the visible
    // rows 0 to 10, so the table scrolls by exactly one.
    for (int i = 0; i < 11; ++i) Themed::send(window, down);
    EXPECT_EQ(Themed::selected_row(window), 11);
    EXPECT_EQ(Themed::scroll_offset(window), 1);
    wxKeyEvent key_up(wxEVT_KEY_DOWN);
    key_up.m_keyCode = WXK_UP;
    Themed::select_row(window, 0);
    // Up on the first row stays there; it neither wraps round nor clears the selection.
    Themed::send(window, key_up);
    EXPECT_EQ(Themed::selected_row(window), 0);
}

// The toolkit delivers the click and the keys itself, as it does for a player.
TEST_F(FearWindowTest, SimulatedClickAndArrowKeysMoveTheSelection) {
    // Loopback addresses: the click starts a single-server refresh.
    std::vector<ServerRecord> list;
    for (int i = 0; i < 14; ++i)
        list.push_back(server("S" + std::to_string(i), 14 - i, "127.0.0.1", 9));
    Themed::browser(window).deliver_list(std::move(list));
    ASSERT_TRUE(test::bring_to_front(window));

    wxUIActionSimulator input;
    // The simulator works in screen coordinates, so the client point in the middle of row 2 has to
    // be converted.
    input.MouseMove(window->ClientToScreen(wxPoint(400, 130 + 20 * 2 + 10)));
    // Lets the pointer's move be handled before the button goes down, so that the click lands on
    // the row.
    pump_until([] { return false; }, std::chrono::milliseconds(100));
    input.MouseClick();
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 2; }))
        << "selected: " << Themed::selected_row(window);
    // Clears the refresh that the click scheduled. Otherwise the check below could not tell
    // whether the arrow keys had started one.
    Themed::stop_selection_refresh(window);

    input.Char(WXK_DOWN);
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 3; }));
    input.Char(WXK_UP);
    input.Char(WXK_UP);
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 1; }));
    // Keys only select: no sound, no refresh.
    EXPECT_FALSE(Themed::selection_refresh_pending(window));

    // Down past the last visible row scrolls the table by one.
    for (int i = 0; i < 10; ++i) input.Char(WXK_DOWN);
    // Ten steps down from row 1 end on row 11, the first row below the visible ones.
    ASSERT_TRUE(pump_until([&] { return Themed::selected_row(window) == 11; }));
    EXPECT_EQ(Themed::scroll_offset(window), 1);
}

// A hand-edited refresh period and a server's player count from the internet, both far out of
// range: the period is cut to a day and the footer's sum stays right.
TEST_F(FearWindowTest, HugeRefreshPeriodAndPlayerCountsDoNotOverflow) {
    Themed::browser(window).config()->set("General", "update_frequency", "40000");
    Themed::find(window);
    EXPECT_TRUE(Themed::auto_refresh_period(window).has_value());
    // The cap is 86,400,000 ms. value_or(0) makes a missing period a failed comparison rather than
    // an exception.
    EXPECT_EQ(Themed::auto_refresh_period(window).value_or(0), 24 * 60 * 60 * 1000);
    Themed::stop_auto_refresh(window);
    // The search that find() started must be over before fill() delivers its list, because the
    // search's own empty result would replace it.
    ASSERT_TRUE(
        pump_until([&] { return Themed::browser(window).last_status() == "Found 0 servers."; }));

    fill(3, [](std::vector<ServerRecord>& list) {
        list[0].set("numplayers", std::int64_t{9223372036854775807});
        list[1].set("numplayers", "9223372036854775807");
        list[1].set("maxplayers", "-9223372036854775808");
    });
    render();
    // The first two records carry the largest 64-bit value, one as a number and one as text, and
    // each counts as MAX_PLAYER_COUNT. The third keeps the single player that fill() gave it,
    // hence the 1 in the sum.
    EXPECT_EQ(fear::footer_totals(Themed::browser(window).rows()),
              "Servers: 3 | Players: " + std::to_string(2 * MAX_PLAYER_COUNT + 1));
}

// The list is re-sorted while a single-server query runs: the selection and the answer follow the
// server to its new row; the server now on its old row is left alone.
TEST_F(FearWindowTest, RefreshAnswerFollowsItsServerThroughASort) {
    sim::GameServerFarm farm;
    sim::GameServerConfig slow;
    slow.hostname = "Alpha";
    slow.delay = std::chrono::milliseconds(300);  // time to re-sort before the answer
    const int id = farm.add(slow);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(farm.start());
    const int port = farm.address(id)->port;
    const std::string refreshing = "Refreshing server 127.0.0.1:" + std::to_string(port) + "...";

    Themed::browser(window).deliver_list(
        {server("Alpha", 5, "127.0.0.1", port), server("Bravo", 1, "127.0.0.1", 9)});
    Themed::select_row(window, 0);
    Themed::refresh_selection_soon(window);
    std::vector<std::string> seen;  // for the failure message
    // The refresh starts a little after it is asked for, so the test waits for its status line.
    // Sorting before the query has begun would not test an answer that comes back to a moved row.
    ASSERT_TRUE(pump_until([&] {
        if (seen.empty() || seen.back() != Themed::browser(window).last_status())
            seen.push_back(Themed::browser(window).last_status());
        return seen.back() == refreshing;
    })) << testing::PrintToString(seen);
    auto name_header = mouse(wxEVT_LEFT_DOWN, 120, 115);
    Themed::send(window, name_header);  // ascending by name: Alpha stays first
    Themed::send(window, name_header);  // descending: Bravo moves up
    ASSERT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Bravo");
    EXPECT_EQ(Themed::selected_row(window), 1);

    // Waits for any other status, not just the expected one, so that a failed query shows its own
    // text in the next check instead of timing out.
    ASSERT_TRUE(pump_until([&] { return Themed::browser(window).last_status() != refreshing; }));
    EXPECT_EQ(Themed::browser(window).last_status(),
              "Server 127.0.0.1:" + std::to_string(port) + " updated.");
    // A single query shows that the sort neither dropped the running request nor sent a second
    // one.
    EXPECT_EQ(farm.queries(id), 1u);
    // 42 is the ping both rows were delivered with, so it marks a row that no answer has touched.
    EXPECT_EQ(Themed::browser(window).rows()[0].get_text("ping"), "42") << "Bravo keeps its own";
    EXPECT_NE(Themed::browser(window).rows()[1].get_text("ping"), "42") << "Alpha took the answer";
    EXPECT_EQ(Themed::browser(window).rows()[1].get_text("hostname"), "Alpha");
}

// A long status and a long version text share the status line: the status gives way (cut with
// an ellipsis) and the version text, which opens the update dialog, stays whole and unpainted over.
TEST_F(FearWindowTest, LongStatusStopsShortOfTheVersionText) {
    Themed::set_version_text(window, "Tarnwick [Version: 2.2.0.0 (S1-Y4)] (1 updates available!)");
    Themed::version_color(window) = wxColour(240, 128, 128);
    // The picture with an empty status is the baseline: any pixel that later differs from it was
    // drawn by the status.
    Themed::set_status(window, "");
    wxImage quiet = render();
    const fear::Rect version = Themed::version_rect(window);
    for (const std::string& status : std::vector<std::string>{
             std::string(300, 'W'),
             "Last search: 10:30. Finding servers... Showing 31 of 37 servers."}) {
        Themed::set_status(window, status);
        wxImage busy = render();
        EXPECT_EQ(Themed::version_rect(window), version);
        int changed_left = 0, changed_near = 0;
        // Differences are split at STATUS_VERSION_GAP pixels left of the version text. Left of
        // that line the status must change something, and from there to the window's right edge,
        // the version text included, nothing may change.
        for (int y = fear::STATUS_RECT.y; y < fear::STATUS_RECT.y + fear::STATUS_RECT.height; ++y) {
            for (int x = fear::STATUS_RECT.x; x < fear::CLIENT_WIDTH; ++x) {
                const bool differs = at(quiet, x, y).r != at(busy, x, y).r ||
                                     at(quiet, x, y).g != at(busy, x, y).g ||
                                     at(quiet, x, y).b != at(busy, x, y).b;
                if (!differs) continue;
                if (x < version.x - fear::STATUS_VERSION_GAP)
                    ++changed_left;
                else
                    ++changed_near;
            }
        }
        EXPECT_GT(changed_left, 0) << "the status is drawn";
        EXPECT_EQ(changed_near, 0) << "the status reaches into the version text: " << status;
    }
    // render() painted only a bitmap, so the window itself is told to repaint before its picture
    // is taken.
    window->Refresh();
    EXPECT_TRUE(test::save_window_screenshot(
        window,
        fs::path(tarnwick::test::binary_dir()) / "screenshots" / "fear_window_long_status.png"));
}

TEST_F(FearWindowTest, SortArrowIsATrianglePointingAsTheLabelSays) {
    // Placed as the header draws it: a space after the column's title.
    const auto& ping = fear::COLUMNS[4];
    // A memory DC needs a bitmap selected into it before it can measure text; one pixel is enough.
    wxBitmap probe(1, 1);
    wxMemoryDC measure(probe);
    measure.SetFont(Themed::fonts(window).table);
    const int left = ping.left + 5 + measure.GetTextExtent("Ping ").x;
    const int top = fear::HEADER_RECT.y + (fear::HEADER_RECT.height - fear::SORT_ARROW_HEIGHT) / 2;
    // Counts the pixels close to the font colour on one line of the arrow's box. The three channel
    // differences must add up to less than 60, so 20 + 20 + 19 counts and 20 + 20 + 20 does not.
    auto lit = [&](const wxImage& image, int y) {
        int count = 0;
        for (int x = left; x < left + fear::SORT_ARROW_WIDTH; ++x) {
            const Pixel p = at(image, x, y);
            count += std::abs(p.r - fear::FONT_COLOR.r) + std::abs(p.g - fear::FONT_COLOR.g) +
                         std::abs(p.b - fear::FONT_COLOR.b) <
                     60;
        }
        return count;
    };
    for (bool ascending : {true, false}) {
        Themed::browser(window).sort("ping", ascending);
        // The direction is taken from the header label, so the test holds the drawing to the label
        // and does not itself settle which way ascending points.
        const fear::SortArrow arrow =
            fear::header_title(fear::header_label(ping, "ping", ascending)).arrow;
        ASSERT_NE(arrow, fear::SortArrow::none);
        const wxImage image = render();
        // An arrow pointing up has its tip on the top line and its base four lines lower; pointing
        // down, the two change places. The base must fill the whole width and the tip only one or
        // two pixels, which tells a triangle from a bar or a letter.
        const int apex = lit(image, arrow == fear::SortArrow::up ? top : top + 4);
        const int base = lit(image, arrow == fear::SortArrow::up ? top + 4 : top);
        EXPECT_EQ(base, fear::SORT_ARROW_WIDTH) << "ascending " << ascending;
        EXPECT_GE(apex, 1) << "ascending " << ascending;
        EXPECT_LE(apex, 2) << "ascending " << ascending;
        // Nothing beyond it: no glyph of another face.
        EXPECT_EQ(lit(image, top - 2) + lit(image, top + fear::SORT_ARROW_HEIGHT + 1), 0);
    }
    Themed::browser(window).sort("mapname", true);
    // One line is enough here: the loop found at least one lit pixel on it for either direction,
    // so a leftover arrow would show.
    EXPECT_EQ(lit(render(), top + 4), 0) << "an unsorted column shows no arrow";
}

TEST_F(FearWindowTest, ScreenshotsForPeople) {
    fs::path out = fs::path(tarnwick::test::binary_dir()) / "screenshots";
    fs::create_directories(out);
    render().SaveFile(wxString((out / "fear_window_empty.png").string()), wxBITMAP_TYPE_PNG);
    // The edited records stand on rows 2 to 5, within the visible part of the table, so the
    // pictures show each special case without scrolling.
    fill(14, [](std::vector<ServerRecord>& list) {
        list[2].set("password", "1");
        list[3].set("linux", "1");
        list[4].set("gamemode", "AuthV2");
        list[5].set("gamever", "FEAR v1.07");
    });
    Themed::select_row(window, 1);
    Themed::set_status(window, "Found 14 servers.");
    render().SaveFile(wxString((out / "fear_window_full.png").string()), wxBITMAP_TYPE_PNG);
    Themed::browser(window).sort("hostname", true);
    wxImage sorted = render();
    EXPECT_TRUE(sorted.SaveFile(wxString((out / "fear_window_sorted_by_name.png").string()),
                                wxBITMAP_TYPE_PNG));
}

}  // namespace
}  // namespace tarnwick::ui
