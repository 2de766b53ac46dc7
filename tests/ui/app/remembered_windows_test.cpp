// Each window comes back as the player left it: where it was (and its size, when it can be
// resized), its sort, its details tab and the classic window's column widths; a place no screen
// shows any more is not used.
#include <gtest/gtest.h>
#include <wx/dataview.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <chrono>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "modules/classic_window/multiplayer_window.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/window_memory.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/settings/config_manager.h"
#include "services/settings/window_state.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "window_access.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

std::filesystem::path screenshots() {
    auto folder = std::filesystem::path(test::binary_dir()) / "screenshots" / "remembered";
    std::filesystem::create_directories(folder);
    return folder;
}

class ThemedWindowMemoryTest : public test::ThemedWindowTest {
  protected:
    // A click where the player would click, through the display.
    void click(int x, int y) {
        input.MouseMove(window->ClientToScreen(wxPoint(x, y)));
        pump_for(50ms);
        input.MouseClick();
        pump_for(100ms);
    }
    wxUIActionSimulator input;
};

TEST_F(ThemedWindowMemoryTest, PlaceSortAndTabComeBackInTheNextWindow) {
    open_window();
    ASSERT_TRUE(test::bring_to_front(window));
    const wxSize size = window->GetSize();
    window->Move(40, 30);
    pump_until([&] { return window->GetPosition() == wxPoint(40, 30); }, 2s);
    const wxPoint moved = window->GetPosition();
    // The Ping header (ascending; the list starts by players, descending); the Server Info tab.
    const auto& ping = fear::COLUMNS[4];
    click(ping.left + 10, fear::HEADER_RECT.y + 5);
    ASSERT_EQ(Themed::browser(window).sort_column(), "ping");
    ASSERT_TRUE(Themed::browser(window).sort_ascending());
    click(180, 390);
    close_window();

    open_window();
    EXPECT_EQ(window->GetPosition(), moved);
    EXPECT_EQ(window->GetSize(), size);  // its size is its own
    EXPECT_EQ(Themed::browser(window).sort_column(), "ping");
    EXPECT_TRUE(Themed::browser(window).sort_ascending());
    EXPECT_EQ(Themed::active_tab(window), "Server Info");
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "themed_reopened.png"));
    close_window();

    // The screen that showed it is gone: it opens where a new window opens.
    ConfigManager config;
    config.set(WINDOW_STATE_SECTION, "themed_frame", "9000,9000,806,629");
    open_window();
    const wxRect screen = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(screen.Contains(window->GetRect().GetTopLeft())) << window->GetPosition().x;
}

class ClassicWindowMemoryTest : public test::ClassicWindowFixture {};

TEST_F(ClassicWindowMemoryTest, SizeColumnsSortAndTabComeBackInTheNextWindow) {
    test::write_loopback_config(public_folder.data_folder());
    open_window_only();
    // The list gets its model with the launch search's first list.
    ASSERT_TRUE(
        pump_until([&] { return Classic::controls(window).server_list->GetModel() != nullptr; }));
    window->SetSize(60, 50, 1000, 720);
    pump_until([&] { return window->GetSize() == wxSize(1000, 720); }, 2s);
    const wxRect frame = window->GetRect();
    wxDataViewCtrl* list = Classic::controls(window).server_list;
    list->GetColumn(3)->SetWidth(window->FromDIP(333));
    // The toolkit takes the width at its next layout.
    pump_until([&] { return window->ToDIP(list->GetColumn(3)->GetWidth()) == 333; }, 2s);
    list->GetColumn(5)->SetSortOrder(false);
    Classic::controls(window).notebook->SetSelection(2);
    const wxString tab = Classic::controls(window).notebook->GetPageText(2);
    close_window();

    open_window_only();
    ASSERT_TRUE(
        pump_until([&] { return Classic::controls(window).server_list->GetModel() != nullptr; }));
    EXPECT_EQ(window->GetRect(), frame);
    list = Classic::controls(window).server_list;
    EXPECT_TRUE(
        pump_until([&] { return window->ToDIP(list->GetColumn(3)->GetWidth()) == 333; }, 2s))
        << list->GetColumn(3)->GetWidth();
    ASSERT_NE(list->GetSortingColumn(), nullptr);
    EXPECT_EQ(list->GetColumnPosition(list->GetSortingColumn()), 5);
    EXPECT_FALSE(list->GetSortingColumn()->IsSortOrderAscending());
    EXPECT_EQ(Classic::controls(window).notebook->GetPageText(
                  Classic::controls(window).notebook->GetSelection()),
              tab);
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "classic_reopened.png"));
}

}  // namespace
}  // namespace tarnwick::ui
