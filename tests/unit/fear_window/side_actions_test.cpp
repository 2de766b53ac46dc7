/*
 * Checks small decisions behind the window's side actions as plain function calls, with no window
 * open: which page address is used, what closing or minimising does, and what the status shows
 * after a failed check.
 */
#include "services/fear_window/side_actions.h"

#include <gtest/gtest.h>

namespace tarnwick::fear {
namespace {

TEST(MotdAddress, UpgradesPlainHttpAndFallsBackToTheBuiltInPage) {
    EXPECT_EQ(motd_address(""), "https://www.tarnwick.net/motd");
    EXPECT_EQ(motd_address("  "), "https://www.tarnwick.net/motd");
    EXPECT_EQ(motd_address("http://a.example/motd"), "https://a.example/motd");
    EXPECT_EQ(motd_address("https://a.example/x"), "https://a.example/x");
}

// Hiding needs both the setting and a working tray. A restart overrides hiding for the close
// button only, which is why on_iconize_action takes no restart flag.
TEST(WindowAway, CloseAndMinimiseRules) {
    struct Case {
        bool restart, to_tray, tray;
        WindowAway close, minimise;
    };
    const std::vector<Case> cases{
        {false, true, true, WindowAway::hide, WindowAway::hide},
        // No tray: a minimise stays on the task bar, and the close button ends the program,
        // since there is no tray menu with "Exit".
        {false, true, false, WindowAway::exit, WindowAway::minimise},
        {false, false, true, WindowAway::exit, WindowAway::minimise},
        {false, false, false, WindowAway::exit, WindowAway::minimise},
        {true, true, true, WindowAway::exit, WindowAway::hide},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(on_close_action(c.restart, c.to_tray, c.tray), c.close)
            << c.restart << c.to_tray << c.tray;
        EXPECT_EQ(on_iconize_action(c.to_tray, c.tray), c.minimise) << c.to_tray << c.tray;
    }
}

// The nullopt stands for a check that brought no result: the text stays as passed in, with no
// status attached.
TEST(VersionStatus, FailedCheckKeepsTheBaseText) {
    VersionStatus status = version_status("Tarnwick [Version: 1]", std::nullopt);
    EXPECT_EQ(status.text, "Tarnwick [Version: 1]");
    EXPECT_EQ(status.color.r, FONT_COLOR.r);
    EXPECT_FALSE(status.status);
}

}  // namespace
}  // namespace tarnwick::fear
