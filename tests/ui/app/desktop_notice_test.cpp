// Desktop notices: they show (on a Linux display without a notification service as the generic
// popup), return at once and survive their window; on Windows their icon goes with the notifier.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "host.h"
#include "modules/desktop_notice.h"
#include "ui_pump.h"

namespace tarnwick::ui {
namespace {

TEST(DesktopNotice, ShowsPromptlyAndSurvivesItsWindow) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "notices");
    frame->Show();
    const std::size_t windows_before = wxTopLevelWindows.size();
    {
        DesktopNotifier notifier(frame);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(
                notifier.show("Friend Joined", "Wraith has joined: Docks " + std::to_string(i)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Only the last few are kept alive.
        EXPECT_LE(notifier.kept(), 8u);
        EXPECT_TRUE(notifier.show("", ""));
        // The window tests run with no session bus (their main sees to it), so Linux has no
        // notification service: the popup stands in. Windows always has its own.
        if (!test::ON_WINDOWS) {
            EXPECT_TRUE(notifier.last_was_generic());
        }
        wxTheApp->Yield(true);
    }
    wxTheApp->Yield(true);
    // On Windows the notices' icon in the notification area goes with the notifier, and with it
    // the hidden window that would keep the program running after its last window closed.
    if (test::ON_WINDOWS) {
        // At most as many: an earlier test's window may still have been on its way out.
        EXPECT_TRUE(test::pump_until([&] { return wxTopLevelWindows.size() <= windows_before; },
                                     std::chrono::seconds(2)))
            << wxTopLevelWindows.size() << " top-level windows, " << windows_before << " before";
    }
    // A notice whose window is gone must not take the program down either.
    DesktopNotifier orphan(frame);
    EXPECT_TRUE(orphan.show("Lobby Activity", "Wraith left the Lobby"));
    frame->Destroy();
    wxTheApp->Yield(true);
}

// What taskkill and Task Manager's End task do: a close request to every top-level window of the
// program, on Windows the hidden one behind the notices' icon included. Nothing is then deleted
// twice, and the icon with its window still goes with the notifier.
TEST(DesktopNotice, CloseRequestToEveryWindowLeavesTheIconToItsNotifier) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "notices");
    frame->Show();
    const std::size_t windows_before = wxTopLevelWindows.size();
    {
        DesktopNotifier notifier(frame);
        EXPECT_TRUE(notifier.show("Updates Available", "2 update(s) available."));
        std::vector<wxWindow*> others;
        for (wxWindow* window : wxTopLevelWindows)
            if (window != frame) others.push_back(window);
        for (wxWindow* window : others) window->Close();
        test::pump_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(test::pump_until([&] { return wxTopLevelWindows.size() <= windows_before; },
                                 std::chrono::seconds(2)));
    frame->Destroy();
    wxTheApp->Yield(true);
}

}  // namespace
}  // namespace tarnwick::ui
