#pragma once
// Window tests only. The themed window opened on the data folder's settings (by default every
// web address on a closed port, so the launch search ends at once with no servers), with its
// message boxes, questions, notices and opened pages recorded instead of shown.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_access.h"

namespace tarnwick::test {

class ThemedWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { close_window(); }

    // Opens the window (closing one still open), waits until the browser's status starts with
    // status (the lobby's texts may follow it in the status line), and stops the periodic
    // search so the rows stay the test's.
    void open_window(const std::string& status = "Found 0 servers.") {
        close_window();
        if (!std::filesystem::exists(public_folder.data_folder() / "launcher_config.ini"))
            write_loopback_config(public_folder.data_folder());
        window = new ui::FearMultiplayerWindow();
        ThemedDialogs dialogs;
        dialogs.show_message = [this](const std::string& message, const std::string& caption,
                                      long) { boxes.push_back(caption + ": " + message); };
        dialogs.ask_password = [this](const std::string& message, const std::string& caption) {
            password_prompts.push_back(caption + ": " + message);
            return password_answer;
        };
        dialogs.ask_text = [this](const std::string& message, const std::string&,
                                  const std::string&) {
            text_prompts.push_back(message);
            return text_answer;
        };
        dialogs.show_notification = [this](const std::string& title, const std::string& text) {
            notices.push_back(title + ": " + text);
        };
        dialogs.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        ThemedWindowAccess::replace_dialogs(window, std::move(dialogs));
        window->Show();
        ASSERT_TRUE(pump_until([&] {
            return Themed::browser(window).last_status().rfind(status, 0) == 0;
        })) << "status: "
            << Themed::browser(window).last_status();
        Themed::stop_auto_refresh(window);
    }

    // Makes names the player's friends, as if the settings had them.
    void set_friends(const std::vector<std::string>& names) {
        std::string stored;
        for (const auto& name : names) stored += (stored.empty() ? "" : ",") + name;
        Themed::browser(window).config()->set("Friends", "friend_names", stored);
        Themed::browser(window).friends().load();
    }

    void close_window() {
        if (!window) return;
        window->Destroy();
        wxTheApp->Yield(true);
        window = nullptr;
    }

    TempPublicFolder public_folder;
    ui::FearMultiplayerWindow* window = nullptr;
    std::vector<std::string> boxes;             // "caption: message"
    std::vector<std::string> password_prompts;  // "caption: message"
    std::vector<std::string> text_prompts;      // the question asked
    std::vector<std::string> notices;           // "title: text"
    std::vector<std::string> opened;
    std::optional<std::string> password_answer;
    std::optional<std::string> text_answer;
};

}  // namespace tarnwick::test
