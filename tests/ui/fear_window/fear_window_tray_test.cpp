// The themed window and its icon in the notification area: coming back from it, what the first
// close into it says, and where the desktop notices come from.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "host.h"
#include "modules/fear_window/fear_task_bar_icon.h"
#include "services/settings/config_manager.h"
#include "ui_pump.h"
#include "window_fixtures.h"

#ifndef _WIN32
#include <unistd.h>

#include "x11_window_manager.h"
#endif

namespace tarnwick::ui {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

class FearWindowTrayTest : public test::ThemedWindowTest {
  protected:
    void hide_to_tray_on() {
        Themed::set_tray_available(window, true);
        Themed::browser(window).config()->set("General", "minimize_to_tray", true);
    }
};

#ifndef _WIN32
// Under a real window manager, minimised as a player does it (the manager's own title bar button
// or shortcut) and as the program does it itself (minimise on play), round after round: the
// minimise hides the window in the tray, and one left click on the icon brings it back on
// screen, restored. The manager once mapped it minimised again and the window went back into
// the tray, so it took a second click.
TEST_F(FearWindowTrayTest, OneClickOnTheTrayIconRestoresAMinimisedWindow) {
    test::WindowManager manager;
    if (!manager.installed())
        GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    ASSERT_TRUE(manager.running());
    open_window();
    hide_to_tray_on();
    unsigned long shown = 0;
    ASSERT_TRUE(pump_until(
        [&] { return (shown = test::shown_window_of_process(getpid(), "Tarnwick")) != 0; }, 10s));
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the window manager's minimise",
         [&] { ASSERT_TRUE(test::minimise_through_window_manager(shown)); }},
        {"the program's own minimise", [&] { window->Iconize(true); }},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& [way, minimise] : ways) {
            SCOPED_TRACE(std::string(way) + ", round " + std::to_string(round));
            minimise();
            // Until the manager has let go of the hidden window and said so, as it has long
            // before a player reaches for the tray.
            ASSERT_TRUE(pump_until(
                [&] {
                    return !window->IsShown() && test::window_withdrawn(shown) &&
                           !window->IsIconized();
                },
                5s));
            wxTaskBarIconEvent left(wxEVT_TASKBAR_LEFT_DOWN, Themed::tray_icon(window));
            Themed::tray_icon(window)->on_left_down(left);
            ASSERT_TRUE(pump_until(
                [&] {
                    return test::window_on_screen(shown) && window->IsShown() &&
                           !window->IsIconized();
                },
                5s));
        }
    }
}
#else
// A real minimise hides the window in the tray; one left click on the icon brings it back,
// restored, and it stays so.
TEST_F(FearWindowTrayTest, OneClickOnTheTrayIconRestoresAMinimisedWindow) {
    open_window();
    hide_to_tray_on();
    window->Iconize(true);
    if (!pump_until([&] { return !window->IsShown(); }, 2s))
        GTEST_SKIP() << "no window manager minimises windows on this display";
    wxTaskBarIconEvent left(wxEVT_TASKBAR_LEFT_DOWN, Themed::tray_icon(window));
    Themed::tray_icon(window)->on_left_down(left);
    pump_for(500ms);
    EXPECT_TRUE(window->IsShown());
    EXPECT_FALSE(window->IsIconized());
}
#endif

// Closing only hides the window: the first time, a notice says where the program went and how
// to end it; a minimise, the player's own doing, says nothing.
TEST_F(FearWindowTrayTest, FirstCloseIntoTheTraySaysTheProgramStillRuns) {
    open_window();
    hide_to_tray_on();
    wxIconizeEvent minimise(window->GetId(), true);
    minimise.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(minimise);
    EXPECT_FALSE(window->IsShown());
    EXPECT_TRUE(notices.empty());
    window->Show();
    window->Close();
    EXPECT_FALSE(window->IsShown());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Tarnwick is still running: Tarnwick keeps running in the notification area. Click "
              "its icon there to bring the window back; to end the program, right-click the icon "
              "and choose Exit.");
    window->Show();
    window->Close();
    EXPECT_FALSE(window->IsShown());
    EXPECT_EQ(notices.size(), 1u);
}

// On Windows a notice is a balloon of an icon in the notification area: the window's own, not a
// second one (which would come with a hidden window of its own).
TEST_F(FearWindowTrayTest, NoticesComeFromTheWindowsOwnTrayIcon) {
    if (!test::ON_WINDOWS) GTEST_SKIP() << "Windows shows notices as balloons of a tray icon";
    open_window();
    ASSERT_TRUE(Themed::tray_icon(window)->has_icon());
    const std::size_t windows_before = wxTopLevelWindows.size();
    ASSERT_TRUE(Themed::show_desktop_notice(window, "Friend Joined",
                                            "Wraith has joined: <<NL>> Pro League"));
    pump_for(300ms);
    EXPECT_EQ(wxTopLevelWindows.size(), windows_before);
    // Time for a person to take a picture of the notification area.
    if (std::getenv("TARNWICK_TEST_LINGER")) pump_for(6s);
    // The exit lets go of the icon before it goes; nothing is left behind.
    Themed::exit(window);
    wxTheApp->Yield(true);
    window = nullptr;
}

}  // namespace
}  // namespace tarnwick::ui
