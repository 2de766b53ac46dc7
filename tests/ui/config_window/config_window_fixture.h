#pragma once
// The settings dialog's test set-up: a data folder with a game profile, a Wine prefix holding
// the CD key, the simulated lobby on loopback, add-on folders of the test's own, and the dialog's
// message boxes and questions recorded and answered instead of shown.
#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/app.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lobby_service.h"
#include "loopback_site.h"
#include "modules/config_window/config_window.h"
#include "services/settings/config_manager.h"
#include "stand_ins.h"
#include "test_support.h"
#include "ui_pump.h"

namespace tarnwick::ui {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

// ASCII text as UTF-16LE.
inline std::string utf16(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct Box {
    std::string message, caption;
    long style = 0;
};

class ConfigWindowTest : public ::testing::Test {
  protected:
    ConfigWindowTest() : wineprefix_("WINEPREFIX", wine_.path().string()) {}

    void SetUp() override {
        write_profile("Profile000.gdb", test::profile_bytes(LOBBY_PLAYER));
        set_cd_key(LOBBY_CD_KEY);
        sim::LobbyServiceConfig config;
        config.accounts = {{LOBBY_PLAYER, LOBBY_CD_KEY}};
        config.refusal_style = sim::LobbyRefusalStyle::http_403;
        lobby_ = std::make_unique<sim::LobbyService>(config);
        site_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::http, [this](httplib::Server& server) { lobby_->attach(server); });
        ASSERT_TRUE(site_->running());
        test::write_loopback_config(public_.data_folder(), {{"lobby_url", lobby_url()}});
    }

    void TearDown() override {
        close_dialog();
        lobby_->release();
        site_.reset();
    }

    std::string lobby_url() const { return site_->url("/api/lobby.php"); }
    std::filesystem::path settings_file() const {
        return public_.data_folder() / "launcher_config.ini";
    }
    std::filesystem::path profiles_folder() const { return public_.data_folder() / "Profiles"; }
    std::filesystem::path profile_file() const { return profiles_folder() / "Profile000.gdb"; }

    void write_profile(const std::string& file_name, const std::string& bytes) {
        test::write_text(profiles_folder() / file_name, bytes);
    }
    void set_cd_key(const std::string& key) { test::give_cd_key(wine_.path(), key); }

    // A setting as a fresh store reads it from the file.
    std::string setting(const std::string& section, const std::string& key) const {
        ConfigManager config;
        return config.get(section, key).value_or("<absent>");
    }

    // Recording answers, add-on folders of the test's own, pauses recorded instead of waited.
    ConfigWindowOptions default_options() {
        ConfigWindowOptions options;
        options.reload_config = [this] { ++reloads; };
        options.update_credentials = [this](const std::string& status) {
            credentials.push_back(status);
        };
        options.login_test.timeout = std::chrono::seconds(5);
        options.login_test.sleeper = sleeper_.sleeper();
        options.dependency_paths = DependencyPaths{tools_.path(), system_.path(), temp_.path()};
        return options;
    }

    // Opens a new dialog (closing one still open) with its boxes and questions recorded, and
    // lets anything it queued for its event loop run.
    void open() { open(default_options()); }
    void open(ConfigWindowOptions options) {
        create(std::move(options));
        dialog->Show();
        pump_until([this] { return dialog->IsShownOnScreen(); });
        wxTheApp->Yield(true);
    }

    // The dialog built with its boxes and questions recorded, not shown yet.
    void create(ConfigWindowOptions options) {
        close_dialog();
        boxes.clear();
        questions.clear();
        credentials.clear();
        launch_questions = 0;
        dx9_questions.clear();
        dialog = new ConfigWindow(nullptr, std::move(options));
        dialog->show_message = [this](const std::string& m, const std::string& c, long s) {
            boxes.push_back({m, c, s});
        };
        dialog->ask_yes_no = [this](const std::string& m, const std::string&) {
            questions.push_back(m);
            return yes_answer;
        };
        dialog->ask_launch_game = [this] {
            ++launch_questions;
            return launch_answer;
        };
        dialog->choose_game_path = [this] { return chosen_path; };
        dialog->choose_dx9_method = [this](const config_window::Dx9Question& question) {
            dx9_questions.push_back(question);
            return dx9_choice;
        };
        dialog->start_game = [](const std::string&, std::string& error) {
            error = "not started in tests";
            return false;
        };
    }

    void close_dialog() {
        if (!dialog) return;
        dialog->Destroy();
        dialog = nullptr;
        wxTheApp->Yield(true);
    }

    // Presses "Verify Credentials" and waits for the test to end.
    void verify_and_wait() {
        dialog->on_verify_player_cdkey();
        ASSERT_TRUE(pump_until([this] { return !dialog->verifying(); }));
    }

    std::vector<std::string> friends() const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < dialog->friends_list->GetCount(); ++i)
            names.push_back(dialog->friends_list->GetString(i).utf8_string());
        return names;
    }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    test::ScopedEnv wineprefix_;
    test::TempFolder game_, tools_, system_, temp_;
    std::unique_ptr<sim::LobbyService> lobby_;
    std::unique_ptr<test::LoopbackSite> site_;
    test::RecordingSleeper sleeper_;

    ConfigWindow* dialog = nullptr;
    std::vector<Box> boxes;
    std::vector<std::string> questions;
    std::vector<std::string> credentials;
    int reloads = 0;
    int launch_questions = 0;
    bool yes_answer = true;
    bool launch_answer = false;
    std::optional<std::string> chosen_path;
    std::optional<config_window::Dx9Method> dx9_choice;
    std::vector<config_window::Dx9Question> dx9_questions;
};

}  // namespace tarnwick::ui
