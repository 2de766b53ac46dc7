// The diagnostics dialog on a real display against the simulated community: the nine rows in
// order, the fix buttons, the time-stamped log, the fixes, closing mid-pass, and screenshots.
#include "modules/diagnostics/diagnostic_window.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/timer.h>
#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "directx_service.h"
#include "host.h"
#include "lobby_service.h"
#include "modules/full_server_dialog.h"
#include "services/game/dependency_checker.h"
#include "services/settings/config_manager.h"
#include "simulator.h"
#include "stand_ins.h"
#include "test_support.h"
#include "ui_label_fit.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "update_service.h"

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* WRONG_KEY = "WRONG-KEY-0000-0001";

const std::vector<std::string> ROW_NAMES{"Game Path",   "Filesystem",     "Environment",
                                         "OS Version",  "Connectivity",   "DirectX 9.0c",
                                         "FPS HID Fix", "Authentication", "Test Execution"};

std::string text_of(wxWindow* window) {
    return window->GetLabel().utf8_string();
}

// One row change as the dialog showed it, with the state of the rows around it at that moment.
struct RowChange {
    std::size_t index;
    std::string status;
    std::string message;
    bool button_shown;
    bool rows_below_waiting;
};

// A game in a folder this user cannot write to, so copying the fix needs administrator rights;
// none where there is no such folder (Windows does not go by the permission bits).
std::optional<fs::path> locked_game(const fs::path& scratch) {
#ifdef _WIN32
    (void)scratch;
    return std::nullopt;
#else
    if (geteuid() != 0) {
        const fs::path game = scratch / "locked" / "FEARMP.exe";
        test::write_text(game, "game");
        fs::permissions(game.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        return game;
    }
    // Root writes everywhere but on a read-only file system, such as /sys mostly is.
    const fs::path game = "/sys/kernel/uevent_seqnum";
    if (!fs::is_regular_file(game) || fs::exists("/sys/kernel/dinput8.dll")) return std::nullopt;
    if (std::FILE* probe = std::fopen("/sys/kernel/tarnwick-probe", "wb")) {
        std::fclose(probe);
        return std::nullopt;
    }
    return game;
#endif
}

class DiagnosticWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(LOBBY_PLAYER, 0));
        set_cd_key(WRONG_KEY);

        sim::LobbyServiceConfig lobby_config;
        lobby_config.accounts = {{LOBBY_PLAYER, LOBBY_CD_KEY}};
        lobby_config.refusal_style = sim::LobbyRefusalStyle::http_401;
        lobby_ = &simulator_.add_part<sim::LobbyService>(lobby_config);
        lobby_->attach(simulator_.http().server());
        updates_ = &simulator_.add_part<sim::UpdateService>();
        updates_->attach(simulator_.http().server());
        // A slow page, so a test can act while Connectivity is still waiting for it.
        simulator_.http().server().Get("/slow",
                                       [](const httplib::Request&, httplib::Response& res) {
                                           std::this_thread::sleep_for(1500ms);
                                           res.set_content("late", "text/plain");
                                       });
        ASSERT_TRUE(simulator_.start()) << simulator_.error();
        write_settings({});
    }

    void TearDown() override {
        if (dialog) close_and_wait(dialog);
        lobby_->release();
        simulator_.stop();
    }

    void set_cd_key(const std::string& key) { test::give_cd_key(wine_.path(), key); }

    // Every endpoint the simulator's; the message of the day is not configured.
    void write_settings(const std::map<std::string, std::string>& overrides) {
        std::map<std::string, std::string> keys{
            {"server_list_url", simulator_.master_list_urls().at(0)},
            {"server_list_url_2", ""},
            {"motd_url", ""},
            {"update_check_url", simulator_.http().base_url() + "/api/updates.json"},
            {"lobby_url", simulator_.http().base_url() + "/api/lobby.php"},
        };
        for (const auto& [key, value] : overrides) keys[key] = value;
        test::write_loopback_config(public_.data_folder(), keys);
        test::write_text(public_.data_folder() / "launcher_config.ini",
                         test::read_text(public_.data_folder() / "launcher_config.ini") +
                             "[Game]\ngame_path = \n");
    }

    // A FEARMP.exe that keeps running until it is ended, and notes its start and end, beside a
    // mouse-input fix.
    fs::path make_game() {
        const fs::path exe = game_.path() / "FEARMP.exe";
        test::write_text(game_.path() / "dinput8.dll", "fix");
        if (test::ON_WINDOWS) {
            // Ended with no chance to note it: it notes a start while another still runs.
            test::write_stand_in_game(exe, {.wait = true, .runs = true});
            return exe;
        }
        const std::string runs = (game_.path() / "runs").string();
        test::write_text(exe, "#!/bin/sh\necho start >> '" + runs + "'\ntrap 'echo end >> '\\''" +
                                  runs + "'\\''; exit 0' TERM\nsleep 30 &\nwait\n");
        fs::permissions(exe, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
        return exe;
    }
    std::string game_log() { return test::read_text(game_.path() / "runs"); }
    int game_runs() {
        const std::string runs = game_log();
        int n = 0;
        for (auto at = runs.find("start"); at != std::string::npos; at = runs.find("start", at + 1))
            ++n;
        return n;
    }

    DiagnosticWindow* open(DiagnosticWindowOptions options = {}) {
        options.game_test_wait = 300ms;
        dialog = new DiagnosticWindow(nullptr, options);
        follow(dialog);
        dialog->Show();
        return dialog;
    }

    // Records every row change with the state of the dialog at that moment.
    void follow(DiagnosticWindow* window) {
        window->show_message = [this](const std::string& m, const std::string& c, long) {
            boxes.emplace_back(m, c);
        };
        window->on_row_status = [this, window](std::size_t index, const std::string& status,
                                               const std::string& message) {
            const DiagnosticRow* row = window->rows[index];
            bool below_waiting = true;
            for (std::size_t i = index + 1; i < window->rows.size(); ++i)
                below_waiting =
                    below_waiting && text_of(window->rows[i]->message_label) == "Waiting...";
            changes.push_back({index, status, message,
                               row->fix_button && row->fix_button->IsShown(), below_waiting});
        };
    }

    std::string log_text() const { return dialog->log_ctrl->GetValue().utf8_string(); }
    bool log_has(const std::string& line) const {
        return log_text().find(line) != std::string::npos;
    }
    int log_count(const std::string& line) const {
        const std::string text = log_text();
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    bool pass_complete(int passes = 1) const {
        return log_count("--- DIAGNOSTICS COMPLETE ---") >= passes && dialog->pass_threads() == 0;
    }

    void press(wxButton* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }

    void close_and_wait(DiagnosticWindow*& window) {
        pump_until([&] { return window->pass_threads() == 0; });
        window->Destroy();
        window = nullptr;
        wxTheApp->Yield(true);
    }

    std::string status_of(std::size_t index) const { return dialog->rows[index]->item().status; }
    std::string message_of(std::size_t index) const {
        return text_of(dialog->rows[index]->message_label);
    }
    bool button_shown(std::size_t index) const {
        const wxButton* button = dialog->rows[index]->fix_button;
        return button && button->IsShown();
    }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    test::TempFolder game_;
    test::ScopedEnv wineprefix_{"WINEPREFIX", wine_.path().string()};
    sim::Simulator simulator_;
    sim::LobbyService* lobby_ = nullptr;
    sim::UpdateService* updates_ = nullptr;

    DiagnosticWindow* dialog = nullptr;
    std::vector<RowChange> changes;
    std::vector<std::pair<std::string, std::string>> boxes;
};

TEST_F(DiagnosticWindowTest, APassWalksTheNineRowsInOrderAndOffersOnlyTheAllowedFixes) {
    open();
    EXPECT_EQ(dialog->GetTitle(), "Tarnwick Diagnostics");
    ASSERT_EQ(dialog->rows.size(), ROW_NAMES.size());
    for (std::size_t i = 0; i < ROW_NAMES.size(); ++i) {
        EXPECT_EQ(text_of(dialog->rows[i]->name_label), ROW_NAMES[i]);
        EXPECT_EQ(message_of(i), "Waiting...");
        EXPECT_FALSE(button_shown(i));
    }
    ASSERT_TRUE(pump_until([&] { return pass_complete(); }));

    // Each row went to "Checking..." and then to its result, one after the other, while the
    // rows below still waited.
    ASSERT_EQ(changes.size(), 2 * ROW_NAMES.size());
    for (std::size_t i = 0; i < ROW_NAMES.size(); ++i) {
        const RowChange& running = changes[2 * i];
        const RowChange& done = changes[2 * i + 1];
        EXPECT_EQ(running.index, i);
        EXPECT_EQ(running.status, "running");
        EXPECT_EQ(running.message, "Checking...");
        EXPECT_FALSE(running.button_shown);
        EXPECT_TRUE(running.rows_below_waiting) << ROW_NAMES[i];
        EXPECT_EQ(done.index, i);
        EXPECT_NE(done.status, "running");
    }

    struct Expected {
        std::string status;
        std::string message;  // empty: any
        bool has_button;
        bool button_shown;
    };
    const std::vector<Expected> expected{
        {"error", "Not configured", true, true},
        {"error", "Skipped", false, false},
        {"success", "Environment Logged", false, false},
        {"success", "", false, false},
        {"success", "All URLs Reachable", false, false},
        // Nothing to install with: the web installer does not ship.
        {"error",
         "DirectX 9.0c Runtime libraries appear to be missing entirely. Cannot install here: "
         "dxwebsetup.zip is missing.",
         true, false},
        // No game folder to put the fix in: Browse on the first row is the way on.
        {"error", "Game path not configured or invalid.", true, false},
        {"error", "Invalid Player Name for the CD Key in use", true, true},
        {"error", "No Game", false, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(ROW_NAMES[i]);
        EXPECT_EQ(status_of(i), expected[i].status);
        if (!expected[i].message.empty()) {
            EXPECT_EQ(message_of(i), expected[i].message);
        }
        EXPECT_EQ(dialog->rows[i]->fix_button != nullptr, expected[i].has_button);
        // A button shows only on a failed row with a fix that can run.
        EXPECT_EQ(button_shown(i), expected[i].button_shown);
    }
    EXPECT_EQ(dialog->rows[0]->fix_button->GetLabel(), "Browse");
    EXPECT_EQ(dialog->rows[5]->fix_button->GetLabel(), "Install");
    EXPECT_EQ(dialog->rows[6]->fix_button->GetLabel(), "Install");
    EXPECT_EQ(dialog->rows[7]->fix_button->GetLabel(), "Retry");

    // Every log entry starts with its time stamp.
    const std::string log = log_text();
    const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] .*)");
    std::istringstream lines(log);
    int entries = 0;
    for (std::string line; std::getline(lines, line); ++entries)
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_GT(entries, 20);
    for (const char* line :
         {"] --- STARTING DIAGNOSTICS ---\n", "] Running check: Game Path\n",
          "] Configured Game Path: \n", "] Result Game Path: ERROR - Not configured\n",
          "] MOTD: Not configured (Skipping)\n",
          "] Result Connectivity: SUCCESS - All URLs "
          "Reachable\n",
          "] CD Key: ***************0001\n", "] Response Status: 401\n",
          "] Result Test Execution: ERROR - No Game\n", "] --- DIAGNOSTICS COMPLETE ---\n"})
        EXPECT_TRUE(log_has(line)) << line << "\n" << log;
    EXPECT_FALSE(log_has(WRONG_KEY)) << "the key is only ever shown masked";
    // The lobby was asked once: a refusal is not retried.
    EXPECT_EQ(lobby_->requests("login").size(), 1u);
}

// The mouse-input fix is offered only where installing it can work: its archive ships with the
// program. Without the archive the row says why there is nothing to install.
TEST_F(DiagnosticWindowTest, MouseFixInstallOnlyWhenItsArchiveShips) {
    const fs::path exe = make_game();
    fs::remove(game_.path() / "dinput8.dll");
    ConfigManager().set("Game", "game_path", exe.string());
    struct Case {
        bool archive;
        std::string message;
        bool offered;
    };
    const std::vector<Case> cases{
        {false, "dinput8.dll not found; cannot install: HIDFIX.zip is missing.", false},
        {true, "FPS HID Fix (dinput8.dll) not found.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive ? "with the archive" : "without the archive");
        test::TempFolder tools;
        if (c.archive) test::write_text(tools.path() / "HIDFIX.zip", "archive");
        DependencyPaths paths = default_dependency_paths();
        paths.tools_folder = tools.path();
        DiagnosticWindowOptions options;
        options.dependency_paths = paths;
        open(options);
        ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
        EXPECT_EQ(status_of(6), "error");
        EXPECT_EQ(message_of(6), c.message);
        EXPECT_EQ(button_shown(6), c.offered);
        EXPECT_TRUE(log_has("] Result FPS HID Fix: ERROR - " + c.message + "\n")) << log_text();
        close_and_wait(dialog);
    }
}

// Installing the fix from its row shows what happened, a refused elevation included, and the row
// shows the fix's state afterwards.
TEST_F(DiagnosticWindowTest, MouseFixInstallShowsItsOutcomeAndChecksTheRowAgain) {
    test::TempFolder tools;
    test::write_text(tools.path() / "HIDFIX.zip",
                     sim::DirectxService::build_archive({{"HIDFIX/x86/dinput8.dll", "MZ fix"}}));
    DependencyPaths paths = default_dependency_paths();
    paths.tools_folder = tools.path();
    test::ScriptedElevation elevation;
    elevation.refuse_with("The operation was canceled by the user.");

    struct Case {
        const char* name;
        fs::path game;
        std::string box;  // start of the message shown
        std::string row;
        bool button;
    };
    const fs::path exe = make_game();
    fs::remove(game_.path() / "dinput8.dll");
    std::vector<Case> cases{{"installed", exe, "FPS HID Fix installed successfully.",
                             "FPS HID Fix (dinput8.dll) found.", false}};
    const std::optional<fs::path> locked = locked_game(game_.path());
    if (locked)
        cases.push_back({"elevation refused", *locked,
                         "Error installing HID Fix: The operation was canceled by the user.",
                         "FPS HID Fix (dinput8.dll) not found.", true});
    else
        std::cout << "no folder here refuses this user's writes: elevation case left out\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigManager().set("Game", "game_path", c.game.string());
        DiagnosticWindowOptions options;
        options.dependency_paths = paths;
        options.start_elevated = elevation.starter();
        open(options);
        ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
        ASSERT_TRUE(button_shown(6));
        boxes.clear();
        changes.clear();
        press(dialog->rows[6]->fix_button);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].first.starts_with(c.box)) << boxes[0].first;
        EXPECT_EQ(boxes[0].second, "Info");
        ASSERT_TRUE(pump_until([&] { return changes.size() >= 2; }));
        EXPECT_EQ(changes[0].status, "running");
        EXPECT_EQ(message_of(6), c.row);
        EXPECT_EQ(button_shown(6), c.button);
        EXPECT_TRUE(log_has("] Install FPS HID Fix: " + boxes[0].first + "\n")) << log_text();
        close_and_wait(dialog);
    }
    if (locked && locked->parent_path().parent_path() == game_.path())
        fs::permissions(locked->parent_path(), fs::perms::owner_all);
}

// The DirectX row offers Install only with the web installer's archive; one that cannot start
// says why, and a new pass runs.
TEST_F(DiagnosticWindowTest, DirectxInstallOnlyWithTheWebInstallerAndItsFailureShown) {
    test::TempFolder tools;
    test::write_text(tools.path() / "dxwebsetup.zip",
                     sim::DirectxService::build_archive({{"readme.txt", "no installer"}}));
    DependencyPaths paths = default_dependency_paths();
    paths.tools_folder = tools.path();
    DiagnosticWindowOptions options;
    options.dependency_paths = paths;
    open(options);
    ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
    EXPECT_EQ(message_of(5), "DirectX 9.0c Runtime libraries appear to be missing entirely.");
    ASSERT_TRUE(button_shown(5));
    boxes.clear();
    press(dialog->rows[5]->fix_button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("Failed: dxwebsetup.exe not found in archive."),
                                       std::string("Error")));
    EXPECT_TRUE(pump_until([&] { return pass_complete(2); }));
}

TEST_F(DiagnosticWindowTest, FixesRetryTheLoginAndRunANewPassWithTheChosenGame) {
    // With the web installer's archive, so the DirectX row offers its fix.
    test::TempFolder tools;
    test::write_text(tools.path() / "dxwebsetup.zip",
                     sim::DirectxService::build_archive({{"dxwebsetup.exe", "MZ stand-in"}}));
    DependencyPaths paths = default_dependency_paths();
    paths.tools_folder = tools.path();
    DiagnosticWindowOptions options;
    options.dependency_paths = paths;
    open(options);
    ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
    changes.clear();

    // Retry after the key was corrected: only the Authentication row runs again.
    set_cd_key(LOBBY_CD_KEY);
    press(dialog->rows[7]->fix_button);
    ASSERT_TRUE(pump_until([&] { return status_of(7) != "running"; }));
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[0].index, 7u);
    EXPECT_EQ(changes[0].message, "Retrying...");
    EXPECT_FALSE(changes[0].button_shown);
    EXPECT_EQ(status_of(7), "success");
    EXPECT_EQ(message_of(7), "Login OK");
    EXPECT_FALSE(button_shown(7));
    EXPECT_EQ(changes.size(), 2u) << "a retry touches no other row";
    EXPECT_EQ(log_count("Running check: Authentication"), 1) << "a retry writes no pass lines";

    // Browse: the chosen game is stored and every check runs again.
    const fs::path game = make_game();
    dialog->choose_game_path = [&] { return std::optional<std::string>(game.string()); };
    changes.clear();
    press(dialog->rows[0]->fix_button);
    EXPECT_EQ(ConfigManager().get("Game", "game_path"), game.string());
    ASSERT_TRUE(pump_until([&] { return pass_complete(2); }));
    EXPECT_EQ(changes.size(), 2 * ROW_NAMES.size());

    EXPECT_EQ(message_of(0), "Found FEARMP.exe");
    EXPECT_EQ(message_of(1), "Scan Complete");
    EXPECT_EQ(message_of(6), "FPS HID Fix (dinput8.dll) found.");
    EXPECT_EQ(message_of(7), "Login OK");
    EXPECT_EQ(message_of(8), "Launch Successful");
    EXPECT_EQ(game_runs(), 1);
    for (std::size_t i : {0u, 6u, 7u}) EXPECT_FALSE(button_shown(i)) << ROW_NAMES[i];
    // DirectX failed again: its button went away while the row ran and came back after.
    std::vector<bool> directx_buttons;
    for (const RowChange& change : changes)
        if (change.index == 5) directx_buttons.push_back(change.button_shown);
    EXPECT_EQ(directx_buttons, (std::vector<bool>{false, true}));
    EXPECT_TRUE(log_has("] Scanning directory: " + game_.path().string() + "\n"));
    EXPECT_TRUE(log_has("] Process is still running (Good).\n"));

    // Cancelling the file choice changes nothing.
    dialog->choose_game_path = [] { return std::optional<std::string>(); };
    const int starts = log_count("--- STARTING DIAGNOSTICS ---");
    dialog->fix_game_path();
    EXPECT_EQ(log_count("--- STARTING DIAGNOSTICS ---"), starts);
}

TEST_F(DiagnosticWindowTest, AFixDuringAPassNeverRunsTheGameTwiceAtOnce) {
    const fs::path game = make_game();
    ConfigManager().set("Game", "game_path", game.string());
    open();
    // Browse pressed while the first pass is testing the game, and again while it checks the
    // connection.
    dialog->choose_game_path = [&] { return std::optional<std::string>(game.string()); };
    int browsed = 0;
    auto follow_rows = dialog->on_row_status;
    dialog->on_row_status = [&](std::size_t index, const std::string& status,
                                const std::string& message) {
        follow_rows(index, status, message);
        if (status != "running") return;
        if ((index == 8 && browsed == 0) || (index == 4 && browsed == 1)) {
            ++browsed;
            dialog->CallAfter([this] { dialog->fix_game_path(); });
        }
    };
    ASSERT_TRUE(pump_until(
        [&] { return log_count("--- STARTING DIAGNOSTICS ---") == 3 && pass_complete(2); }));
    // The first pass had reached its last check and completed; the second stopped after
    // Connectivity; the third ran everything. The game ran twice, one run after the other.
    EXPECT_EQ(log_count("--- DIAGNOSTICS COMPLETE ---"), 2);
    EXPECT_EQ(log_count("Running check: Connectivity"), 3);
    EXPECT_EQ(log_count("Running check: DirectX 9.0c"), 2);
    EXPECT_EQ(log_count("Running check: Test Execution"), 2);
    EXPECT_EQ(game_log(), test::ON_WINDOWS ? "start\nstart\n" : "start\nend\nstart\nend\n");
}

TEST_F(DiagnosticWindowTest, ClosingTheModalDialogMidPassSkipsTheRemainingChecks) {
    const fs::path game = make_game();
    write_settings({{"update_check_url", simulator_.http().base_url() + "/slow"}});
    ConfigManager().set("Game", "game_path", game.string());

    DiagnosticWindow modal(nullptr, {});
    dialog = &modal;
    // The fixture must not touch this dialog once the test's scope has ended.
    struct Forget {
        DiagnosticWindow*& window;
        ~Forget() { window = nullptr; }
    } forget{dialog};
    follow(&modal);
    // Closed with the window's close box as soon as Connectivity is under way.
    modal.on_row_status = [&](std::size_t index, const std::string& status, const std::string&) {
        if (index == 4 && status == "running") modal.CallAfter([&] { modal.Close(); });
    };
    EXPECT_EQ(modal.ShowModal(), wxID_CANCEL);
    ASSERT_TRUE(pump_until([&] { return modal.pass_threads() == 0; }));
    wxTheApp->Yield(true);

    EXPECT_TRUE(log_has("Running check: Connectivity"));
    EXPECT_FALSE(log_has("Running check: DirectX 9.0c"));
    EXPECT_FALSE(log_has("--- DIAGNOSTICS COMPLETE ---"));
    EXPECT_TRUE(lobby_->requests("login").empty());
    EXPECT_EQ(game_runs(), 0) << "the game must not start after the dialog was closed";
}

TEST_F(DiagnosticWindowTest, CopyLogAndLayout) {
    open();
    ASSERT_TRUE(pump_until([&] { return log_has("Running check: Game Path"); }));
    // Copying while the pass runs takes the lines so far.
    press(dialog->copy_button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              std::make_pair(std::string("Log copied to clipboard!"), std::string("Success")));
    std::string copied;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) copied = data.GetText().utf8_string();
        wxTheClipboard->Close();
    }
    EXPECT_NE(copied.find("] --- STARTING DIAGNOSTICS ---"), std::string::npos) << copied;
    EXPECT_EQ(copied.find("--- DIAGNOSTICS COMPLETE ---"), std::string::npos);

    // Extra height goes to the log; the check list keeps its 200 pixels (at 100 %) and scrolls.
    wxTheApp->Yield(true);
    const int list_height = dialog->check_list->GetSize().GetHeight();
    const int log_height = dialog->log_ctrl->GetSize().GetHeight();
    EXPECT_EQ(list_height, dialog->FromDIP(200));
    dialog->SetSize(dialog->FromDIP(wxSize(600, 900)));
    dialog->Layout();
    EXPECT_EQ(dialog->check_list->GetSize().GetHeight(), dialog->FromDIP(200));
    EXPECT_EQ(dialog->log_ctrl->GetSize().GetHeight(), log_height + dialog->FromDIP(200));
    EXPECT_GT(dialog->check_list->GetVirtualSize().GetHeight(), dialog->FromDIP(200));
    dialog->SetSize(dialog->FromDIP(wxSize(600, 700)));
}

#ifdef _WIN32
// A box shown later, as a result that comes back from a worker is, stands in the middle of the
// window it belongs to (Windows puts it at the owner's corner unless told otherwise).
TEST_F(DiagnosticWindowTest, MessageBoxStandsCentredOnItsOwner) {
    auto* owner = new DiagnosticWindow(nullptr);
    owner->SetSize(owner->FromDIP(wxSize(600, 700)));
    owner->Move(40, 30);
    owner->Show();
    // The player has gone on to another window meanwhile.
    auto* other = new wxFrame(nullptr, wxID_ANY, "Other", wxPoint(700, 500), wxSize(300, 200));
    other->Show();
    other->Raise();
    pump_for(200ms);
    RECT box_rect{}, owner_rect{};
    bool seen = false, done = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        HWND box = FindWindowW(L"#32770", L"Probe Result");
        if (!box || seen) return;
        seen = true;
        GetWindowRect(box, &box_rect);
        GetWindowRect(static_cast<HWND>(owner->GetHWND()), &owner_rect);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    timer.Start(50);
    wxTheApp->CallAfter([&] {
        owner->show_message("Probe", "Probe Result", wxOK | wxICON_INFORMATION);
        done = true;
    });
    ASSERT_TRUE(pump_until([&] { return done; }, 10s));
    timer.Stop();
    ASSERT_TRUE(seen);
    const long box_x = (box_rect.left + box_rect.right) / 2,
               box_y = (box_rect.top + box_rect.bottom) / 2;
    const long owner_x = (owner_rect.left + owner_rect.right) / 2,
               owner_y = (owner_rect.top + owner_rect.bottom) / 2;
    EXPECT_NEAR(box_x, owner_x, 12)
        << "box left " << box_rect.left << ", owner " << owner_rect.left;
    EXPECT_NEAR(box_y, owner_y, 12) << "box top " << box_rect.top << ", owner " << owner_rect.top;
    other->Destroy();
    close_and_wait(owner);
}
#endif

// The question before joining a full server shows its buttons' whole labels.
TEST(FullServerDialog, ButtonsShowTheirWholeLabels) {
    auto* owner = new wxFrame(nullptr, wxID_ANY, "Owner", wxPoint(50, 50), wxSize(800, 600));
    owner->Show();
    pump_for(100ms);
    std::vector<std::string> labels, cut;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (!dialog || dialog->GetTitle() != "Server Full" || !dialog->IsShownOnScreen())
                continue;
            timer.Stop();
            for (wxWindow* child : dialog->GetChildren())
                if (auto* button = dynamic_cast<wxButton*>(child))
                    labels.push_back(button->GetLabel().utf8_string());
            cut = test::cut_labels(dialog);
            test::save_window_screenshot(
                dialog, fs::path(tarnwick::test::binary_dir()) / "screenshots" / "full_server.png");
            dialog->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(50);
    ServerRecord server;
    server.set("hostname", "Full House");
    server.set("numplayers", "16");
    server.set("maxplayers", "16");
    EXPECT_EQ(ask_full_server_dialog(owner, server), FullServerChoice::cancel);
    timer.Stop();
    owner->Destroy();
    // In the platform's order of buttons.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Cancel", "Join Anyway", "Wait for a free slot"}));
    for (const std::string& line : cut) ADD_FAILURE() << line;
}

// The folder with the program's log file; one that cannot be opened is named in an error.
TEST_F(DiagnosticWindowTest, OpenLogFolderNamesAFolderItCannotOpen) {
    open();
    ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
    ASSERT_TRUE(dialog->log_folder_button);
    EXPECT_EQ(text_of(dialog->log_folder_button), "Open Log Folder");
    const fs::path data = public_.data_folder();
    fs::rename(data, data.parent_path() / "moved");
    press(dialog->log_folder_button);
    fs::rename(data.parent_path() / "moved", data);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair("Could not open the log folder:\n" + data.string(),
                                       std::string("Error")));
}

TEST_F(DiagnosticWindowTest, Screenshot) {
    open();
    ASSERT_TRUE(pump_until([&] { return pass_complete(); }));
    const fs::path file =
        fs::path(tarnwick::test::binary_dir()) / "screenshots" / "diagnostics.png";
    EXPECT_TRUE(test::save_window_screenshot(dialog, file)) << file;
    // Every label shows its whole text (a long result is cut on purpose, whole in its tool tip).
    for (const std::string& cut : test::cut_labels(dialog)) ADD_FAILURE() << cut;
}

}  // namespace
}  // namespace tarnwick::ui
