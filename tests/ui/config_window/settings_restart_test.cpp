// The settings dialog opened from the main windows, through the start-up loop: a new interface
// style or a new executable closes the window and the loop opens the chosen interface again in
// the same process.
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

#include "config_window_fixture.h"
#include "modules/classic_window/multiplayer_window.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/interface_loop.h"
#include "window_access.h"

namespace tarnwick::ui {
namespace {

// Acts on the settings dialog whenever one is shown modally.
class DialogDriver {
  public:
    explicit DialogDriver(std::function<void(ConfigWindow&)> act) : act_(std::move(act)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<ConfigWindow*>(window);
                if (dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
                    ++dialogs;
                    act_(*dialog);
                    return;
                }
            }
        });
        timer_.Start(50);
    }
    int dialogs = 0;

  private:
    std::function<void(ConfigWindow&)> act_;
    wxTimer timer_;
};

class SettingsRestartTest : public ConfigWindowTest {
  protected:
    // The loop with the program's windows: each of the first settings_rounds windows opens its
    // settings once it runs; a window that did not ask for a restart then closes.
    std::vector<std::string> run_loop(int settings_rounds) {
        std::vector<std::string> events;
        int rounds = settings_rounds;
        ConfigManager config;
        InterfaceFactory factory;
        factory.read_ui_style = [&] {
            config.reload();
            std::string style = config.get("General", "ui_style", "FEAR").value_or("FEAR");
            events.push_back("style:" + style);
            return style;
        };
        factory.create_themed = [&]() -> wxFrame* {
            events.push_back("themed");
            auto* window = new FearMultiplayerWindow();
            Themed::replace_dialogs(
                window, {.show_message = [](const std::string&, const std::string&, long) {},
                         .show_notification = [](const std::string&, const std::string&) {}});
            const bool open_settings = rounds-- > 0;
            window->CallAfter([window, open_settings] {
                if (open_settings) Themed::open_settings(window);
                // A window that asked for a restart is already on its way out.
                if (!window->should_restart) window->Close(true);
            });
            return window;
        };
        factory.create_classic = [&]() -> wxFrame* {
            events.push_back("classic");
            auto* frame = new MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0");
            Classic::replace_dialogs(
                frame, {.show_message = [](const std::string&, const std::string&, long) {},
                        .show_notification = [](const std::string&, const std::string&) {}});
            const bool open_settings = rounds-- > 0;
            frame->CallAfter([frame, open_settings] {
                if (open_settings) Classic::open_settings(frame);
                if (!frame->should_restart) frame->Close(true);
            });
            return frame;
        };
        run_interface_loop(*wxTheApp, false, factory);
        return events;
    }
};

// Native Windows and Save: the themed window closes and the classic window opens; from there
// the themed style and Save bring the themed window back.
TEST_F(SettingsRestartTest, InterfaceStyleSwitchesThroughTheLoop) {
    DialogDriver driver([](ConfigWindow& dialog) {
        if (dialog.fear_style_radio->GetValue())
            dialog.native_style_radio->SetValue(true);
        else
            dialog.fear_style_radio->SetValue(true);
        dialog.save_settings();
    });
    EXPECT_EQ(run_loop(2), (std::vector<std::string>{"style:FEAR", "themed", "style:legacy",
                                                     "classic", "style:modern", "themed"}));
    EXPECT_EQ(driver.dialogs, 2);
}

// The default "FEAR" saved as "modern" opens the same window: no restart, no new search; the
// window stays until it is closed.
TEST_F(SettingsRestartTest, OnlyANewWindowStyleRestarts) {
    bool save = true;
    DialogDriver driver([&](ConfigWindow& dialog) {
        if (save)
            dialog.save_settings();
        else
            dialog.on_cancel();
    });
    EXPECT_EQ(run_loop(1), (std::vector<std::string>{"style:FEAR", "themed"}));
    EXPECT_EQ(setting("General", "ui_style"), "modern");
    // Close changes nothing either.
    save = false;
    EXPECT_EQ(run_loop(1), (std::vector<std::string>{"style:modern", "themed"}));
    EXPECT_EQ(driver.dialogs, 2);
}

// "Disabled" saved in the settings stops an automatic refresh already counting, in both windows;
// without the change the timer would start one more search.
TEST_F(SettingsRestartTest, DisabledAutomaticRefreshStopsAtOnce) {
    DialogDriver driver([](ConfigWindow& dialog) {
        dialog.update_frequency_choice->SetStringSelection("0");
        dialog.save_settings();
    });
    for (const bool classic : {false, true}) {
        SCOPED_TRACE(classic ? "classic" : "themed");
        ConfigManager().set("General", "update_frequency", "5");
        wxFrame* frame = nullptr;
        std::function<bool()> refreshing;
        std::function<void()> open_settings;
        if (classic) {
            auto* window = new MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0");
            Classic::replace_dialogs(
                window, {.show_message = [](const std::string&, const std::string&, long) {}});
            frame = window;
            refreshing = [window] { return Classic::auto_refresh_period(window).has_value(); };
            open_settings = [window] { Classic::open_settings(window); };
        } else {
            auto* window = new FearMultiplayerWindow();
            Themed::replace_dialogs(
                window, {.show_message = [](const std::string&, const std::string&, long) {}});
            frame = window;
            refreshing = [window] { return Themed::auto_refresh_period(window).has_value(); };
            open_settings = [window] { Themed::open_settings(window); };
        }
        frame->Show();
        ASSERT_TRUE(refreshing());
        open_settings();
        EXPECT_EQ(setting("General", "update_frequency"), "0");
        EXPECT_FALSE(refreshing());
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    EXPECT_EQ(driver.dialogs, 2);
}

// A new executable chosen with Browse restarts the interface although the style is the same.
TEST_F(SettingsRestartTest, BrowseRestartsTheInterface) {
    DialogDriver driver([](ConfigWindow& dialog) {
        dialog.choose_game_path = [] { return std::optional<std::string>("/games/FEARMP.exe"); };
        dialog.on_browse_game_path();
    });
    EXPECT_EQ(run_loop(1),
              (std::vector<std::string>{"style:FEAR", "themed", "style:FEAR", "themed"}));
    EXPECT_EQ(setting("Game", "game_path"), "/games/FEARMP.exe");
}

// A friend added in the dialog is in each window's list afterwards, and the window's own next
// change of the list keeps it.
TEST_F(SettingsRestartTest, FriendsAddedInTheDialogSurviveTheWindowsNextChange) {
    std::string to_add;
    DialogDriver driver([&](ConfigWindow& dialog) {
        dialog.friend_field->SetValue(wxString::FromUTF8(to_add));
        dialog.add_friend();
        dialog.save_settings();
    });

    to_add = "Dialog";
    auto* themed = new FearMultiplayerWindow();
    Themed::replace_dialogs(
        themed,
        {.show_message = [](const std::string&, const std::string&, long) {},
         .ask_text = [](const std::string&, const std::string&,
                        const std::string&) { return std::optional<std::string>("Window"); },
         .show_notification = [](const std::string&, const std::string&) {}});
    themed->Show();
    Themed::open_settings(themed);
    EXPECT_EQ(Themed::browser(themed).friends().names(), std::vector<std::string>{"Dialog"});
    Themed::add_friend_by_name(themed);
    EXPECT_EQ(setting("Friends", "friend_names"), "Dialog,Window");
    themed->Destroy();
    wxTheApp->Yield(true);

    to_add = "Classic";
    auto* classic = new MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0");
    Classic::replace_dialogs(classic,
                             {.show_message = [](const std::string&, const std::string&, long) {},
                              .show_notification = [](const std::string&, const std::string&) {}});
    classic->Show();
    Classic::open_settings(classic);
    EXPECT_NE(Classic::controls(classic).friends_listbox->FindString("Classic"), wxNOT_FOUND);
    EXPECT_EQ(Classic::browser(classic).friends().add("Zed"), FriendsWatch::Added::added);
    EXPECT_EQ(setting("Friends", "friend_names"), "Classic,Dialog,Window,Zed");
    EXPECT_EQ(driver.dialogs, 2);
    classic->Destroy();
    wxTheApp->Yield(true);
}

}  // namespace
}  // namespace tarnwick::ui
