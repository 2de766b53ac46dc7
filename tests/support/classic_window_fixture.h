#pragma once
// Window tests only. The classic window opened on the data folder's settings, with its message
// boxes, questions, notices and opened pages recorded instead of shown, and the ways the tests
// read and click its server list.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.h"
#include "modules/classic_window/multiplayer_window.h"
#include "services/discovery/geolocator.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_access.h"

namespace tarnwick::test {

class ClassicWindowFixture : public ::testing::Test {
  protected:
    // Derived fixtures that stop a simulator in their own TearDown close the window first.
    void TearDown() override { destroy_window(); }

    // The player's profile in the data folder and the CD key where the game's installer puts
    // it (a Wine prefix of the test's own on Linux).
    void give_player(const std::string& name, const std::string& cd_key) {
        write_text(public_folder.data_folder() / "Profiles" / "Profile000.gdb",
                   profile_bytes(name));
        give_cd_key(wine_folder.path(), cd_key);
        wineprefix.emplace("WINEPREFIX", wine_folder.path().string());
    }

    // A new window with its hooks recording, shown. browser: one made without searching (the
    // test starts the search), or null for the launch search of a real start.
    void open_window_only(std::unique_ptr<ServerBrowser> browser = nullptr) {
        destroy_window();
        boxes.clear();
        // A new start on a data folder of its own: no countries an earlier test looked up.
        IP_COUNTRY_CACHE.clear();
        window = new ui::MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0", std::move(browser));
        ClassicDialogs dialogs;
        dialogs.show_message = [this](const std::string& message, const std::string& caption,
                                      long) { boxes.push_back(caption + ": " + message); };
        dialogs.show_notification = [this](const std::string& title, const std::string& text) {
            notices.push_back(title + ": " + text);
        };
        dialogs.ask_password = [this] { return password_answer; };
        dialogs.ask_full_server = [this](const ServerRecord& server) {
            offers.push_back(server.get_text("hostname"));
            return full_server_choice;
        };
        dialogs.open_url = [this](const std::string& url) { opened.push_back(url); };
        ClassicWindowAccess::replace_dialogs(window, std::move(dialogs));
        window->Show();
    }

    // As the player closes it: the lobby is told, then the window goes; waits for that.
    void close_window() {
        if (!window) return;
        wxWeakRef<ui::MultiplayerWindow> alive(window);
        window->Close(true);
        pump_until([&] { return !alive; }, std::chrono::seconds(5));
        window = nullptr;
    }
    // Gone at once, without the closing steps.
    void destroy_window() {
        if (!window) return;
        window->Destroy();
        wxTheApp->Yield(true);
        window = nullptr;
    }

    // The row of the server with that name in the browser's rows; SIZE_MAX when none.
    std::size_t row_of(const std::string& hostname) const {
        const auto& rows = Classic::browser(window).rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].get_text("hostname") == hostname) return i;
        return SIZE_MAX;
    }
    // The text the list shows in a cell.
    std::string cell(std::size_t row, unsigned column) const {
        wxVariant value;
        Classic::model(window)->GetValueByRow(value, static_cast<unsigned>(row), column);
        return value.GetString().utf8_string();
    }
    // What a click on a row does: the row is selected and the control reports it.
    void user_select(std::size_t row) {
        const wxDataViewItem item = Classic::model(window)->GetItem(static_cast<unsigned>(row));
        Classic::controls(window).server_list->Select(item);
        wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED,
                              Classic::controls(window).server_list, item);
        Classic::controls(window).server_list->ProcessWindowEvent(event);
    }

    static std::filesystem::path screenshots() {
        return std::filesystem::path(binary_dir()) / "screenshots" / "classic_window";
    }

    TempPublicFolder public_folder;
    TempFolder wine_folder;
    std::optional<ScopedEnv> wineprefix;
    ui::MultiplayerWindow* window = nullptr;
    std::vector<std::string> boxes;    // "caption: message"
    std::vector<std::string> notices;  // "title: text"
    std::vector<std::string> offers;   // servers offered as full
    std::vector<std::string> opened;
    std::optional<std::string> password_answer;
    FullServerChoice full_server_choice = FullServerChoice::wait;
};

}  // namespace tarnwick::test
