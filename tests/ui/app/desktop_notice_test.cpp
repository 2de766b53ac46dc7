// Desktop notices: they show (on a Linux display without a notification service as the generic
// popup), return at once and survive their window.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdlib>

#include "host.h"
#include "modules/desktop_notice.h"

namespace tarnwick::ui {
namespace {

TEST(DesktopNotice, ShowsPromptlyAndSurvivesItsWindow) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "notices");
    frame->Show();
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
        // Without a session bus Linux has no notification service: the popup stands in. Windows
        // always has its own.
        if (!test::ON_WINDOWS && !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            EXPECT_TRUE(notifier.last_was_generic());
        }
        wxTheApp->Yield(true);
    }
    wxTheApp->Yield(true);
    // A notice whose window is gone must not take the program down either.
    DesktopNotifier orphan(frame);
    EXPECT_TRUE(orphan.show("Lobby Activity", "Wraith left the Lobby"));
    frame->Destroy();
    wxTheApp->Yield(true);
}

}  // namespace
}  // namespace tarnwick::ui
