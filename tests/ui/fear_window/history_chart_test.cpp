// The player-count history in both windows' server details: read in the background, then drawn
// as the busiest hour over the last day's chart, in the themed window's Server Info tab and under
// the classic window's add-server box.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "classic_window_fixture.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/history_chart.h"
#include "server_records.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/details_panel_logic.h"
#include "services/history/player_history.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_access.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {
namespace history_chart_test {

using test::pump_until;

// A day of counts every five minutes for the server at address, up to now: players, twice as
// many once an hour.
void fill_day(history::PlayerHistory& store, const std::string& address, int players) {
    const std::int64_t now = unix_seconds_now();
    for (std::int64_t t = now - history::DAY_SECONDS + history::SLOT_SECONDS; t <= now;
         t += history::SLOT_SECONDS) {
        store.record({{address, t % 3600 < history::SLOT_SECONDS ? 2 * players : players}}, t);
        if ((t / history::SLOT_SECONDS) % 12 == 0) store.flush();
    }
    store.flush();
}

// Pixels within r close to colour c.
int pixels_of(const wxImage& image, const wxRect& r, const wxColour& c) {
    int count = 0;
    for (int y = r.y; y < r.GetBottom(); ++y)
        for (int x = r.x; x < r.GetRight(); ++x)
            if (std::abs(image.GetRed(x, y) - c.Red()) < 12 &&
                std::abs(image.GetGreen(x, y) - c.Green()) < 12 &&
                std::abs(image.GetBlue(x, y) - c.Blue()) < 12)
                ++count;
    return count;
}

class ThemedHistoryTest : public test::ThemedWindowTest {
  protected:
    // The panel alone over black; the chart is drawn with the device context only, so no
    // graphics context (the panel's translucent fills) is needed.
    wxImage render_panel() {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        Themed::details(window)->draw(dc, nullptr);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }
};

TEST_F(ThemedHistoryTest, ServerInfoDrawsTheLastDayOnceRead) {
    open_window();
    const auto store = Themed::browser(window).player_history();
    ASSERT_TRUE(store);
    fill_day(*store, "10.0.0.7:27888", 6);
    Themed::browser(window).deliver_list({test::server_record("Kept", 3).ip("10.0.0.7"),
                                          test::server_record("New", 3).ip("10.0.0.8")});
    Themed::open_tab(window, "Server Info");
    const wxColour line(details::LABEL_COLOR.r, details::LABEL_COLOR.g, details::LABEL_COLOR.b);
    // The chart's box, below the busiest hour's line.
    const wxRect chart(details::HISTORY_RECT.x + 3, details::HISTORY_RECT.y + 20,
                       details::HISTORY_RECT.width - 30, details::HISTORY_RECT.height - 22);

    const int kept = Themed::browser(window).rows()[0].get_text("hostname") == "Kept" ? 0 : 1;
    Themed::select_row(window, kept);
    EXPECT_TRUE(pump_until([&] { return pixels_of(render_panel(), chart, line) > 100; },
                           std::chrono::seconds(10)));
    // A server with no counts has a box and no line.
    Themed::select_row(window, 1 - kept);
    render_panel();
    test::pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pixels_of(render_panel(), chart, line), 0);
}

class ClassicHistoryTest : public test::ClassicWindowFixture {};

TEST_F(ClassicHistoryTest, ServerDetailsDrawTheSelectedServersDay) {
    test::write_loopback_config(public_folder.data_folder());
    open_window_only();
    ASSERT_TRUE(pump_until([&] { return Classic::model(window) && !Classic::searching(window); }));
    const auto store = Classic::browser(window).player_history();
    ASSERT_TRUE(store);
    fill_day(*store, "10.0.0.7:27888", 6);
    Classic::browser(window).deliver_list({test::server_record("Kept", 3).ip("10.0.0.7")});
    user_select(0);
    Classic::controls(window).notebook->SetSelection(1);  // "Server Details"
    HistoryPanel* panel = Classic::history_panel(window);
    const wxColour line = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    auto drawn = [&] {
        const wxSize size = panel->GetClientSize();
        if (size.x <= 0 || size.y <= 0) return 0;
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            wxClientDC screen(panel);
            dc.Blit(0, 0, size.x, size.y, &screen, 0, 0);
        }
        return pixels_of(bitmap.ConvertToImage(), wxRect(size), line);
    };
    EXPECT_TRUE(pump_until([&] { return drawn() > 100; }, std::chrono::seconds(10)));
}

}  // namespace history_chart_test
}  // namespace
}  // namespace tarnwick::ui
