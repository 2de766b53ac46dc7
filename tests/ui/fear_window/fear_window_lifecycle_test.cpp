// The themed window's side actions and lifecycle against the simulated community site over HTTPS
// on 127.0.0.1: the version status after the update check, the update dialog, the message of the
// day, adding a server, closing and minimising with and without a tray, and the exit's logout.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/stockitem.h>

#include <chrono>
#include <filesystem>

#include "host.h"
#include "lobby_service.h"
#include "loopback_site.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/fear_window/fear_task_bar_icon.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"
#include "stand_ins.h"
#include "test_support.h"
#include "ui_pump.h"
#include "update_service.h"
#include "version.h"
#include "window_access.h"

namespace tarnwick::ui {
// A namespace of its own: the Windows build compiles test files together, and another
// file has helpers of the same names.
namespace {
namespace fear_window_lifecycle_test {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The running test program, which the update list names as the launcher.
std::string own_program() {
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetFullName().utf8_string();
}

sim::SimUpdateComponent component(const std::string& id, const std::string& filename,
                                  const std::string& date) {
    sim::SimUpdateComponent c;
    c.id = id;
    c.name = id;
    c.filename = filename;
    c.latest_date = date;
    c.content = "new " + filename;
    return c;
}

struct Box {
    std::string message, caption;
    long style;
    std::string status_then;  // the status line when the box came up
};

class FearWindowLifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        net::HttpClient::set_default_ca_file(test::TestCertificate::get().cert());
        wineprefix_.emplace("WINEPREFIX", wine_.path().string());
        test::give_cd_key(wine_.path(), LOBBY_CD_KEY);
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(LOBBY_PLAYER));

        sim::LobbyServiceConfig lobby_config;
        lobby_config.accounts = {{LOBBY_PLAYER, LOBBY_CD_KEY}};
        lobby_ = std::make_unique<sim::LobbyService>(lobby_config);
        site_ = std::make_unique<test::LoopbackSite>(test::Scheme::https,
                                                     [this](httplib::Server& server) {
                                                         updates_.attach(server);
                                                         lobby_->attach(server);
                                                     });
        ASSERT_TRUE(site_->running());
        test::write_loopback_config(
            public_.data_folder(),
            {{"update_check_url", site_->url(sim::UpdateService::MANIFEST_PATH)},
             {"lobby_url", site_->url("/api/lobby.php")}});
        // The program itself is up to date unless a test says otherwise.
        updates_.set_components({component("launcher", own_program(), "2001-01-01")});
    }

    void TearDown() override {
        if (window) {
            window->Destroy();
            wxTheApp->Yield(true);
        }
        if (lobby_) lobby_->release();
        site_.reset();
        net::HttpClient::set_default_ca_file({});
        wineprefix_.reset();
    }

    // Opens the window with its dialogs recorded and lets the start-up calls run.
    void open_window() {
        window = new FearMultiplayerWindow();
        Themed::replace_dialogs(
            window, {.show_message = [this](const std::string& m, const std::string& c, long s) {
                boxes.push_back({m, c, s, Themed::status(window)});
            }});
        Themed::replace_dialogs(
            window,
            {.ask_text = [this](const std::string& m, const std::string& c, const std::string&) {
                prompts.push_back(m + "|" + c);
                return answer;
            }});
        Themed::replace_dialogs(window, {.open_url = [this](const std::string& url) {
                                    opened.push_back(url);
                                    return true;
                                }});
        Themed::set_add_server_url(window, site_->url(sim::UpdateService::REGISTRATION_PATH));
        window->Show();
        ASSERT_TRUE(pump_until(
            [&] { return Themed::browser(window).last_status() == "Found 0 servers."; }));
        // The update check has coloured the version text (and set its status) by then.
        ASSERT_TRUE(
            pump_until([&] { return Themed::version_color(window) != wxColour(186, 218, 217); }));
        Themed::stop_auto_refresh(window);
    }

    // The window is on its way out: destroyed at the next idle time.
    bool exiting() const { return wxTheApp->IsScheduledForDestruction(window); }

    std::string base_version() const { return fear::make_version_text(VERSION, VERSION_NICKNAME); }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    test::TempFolder game_;
    std::optional<test::ScopedEnv> wineprefix_;
    sim::UpdateService updates_;
    std::unique_ptr<sim::LobbyService> lobby_;
    std::unique_ptr<test::LoopbackSite> site_;

    FearMultiplayerWindow* window = nullptr;
    std::vector<Box> boxes;
    std::vector<std::string> prompts;
    std::vector<std::string> opened;
    std::optional<std::string> answer;
};

TEST_F(FearWindowLifecycleTest, VersionStatusForEachKindOfResult) {
    open_window();
    UpdateComponent launcher;
    launcher.id = "launcher";
    UpdateComponent patch;
    patch.id = "patch";
    struct Case {
        std::optional<std::vector<UpdateComponent>> updates;
        wxColour color;
        std::string suffix;
        std::optional<std::string> status;
    };
    const std::vector<Case> cases{
        {std::nullopt, wxColour(186, 218, 217), "", std::nullopt},
        {std::vector<UpdateComponent>{}, wxColour(0, 255, 0), "", "Update Info successful."},
        {std::vector<UpdateComponent>{patch, launcher}, wxColour(251, 228, 45),
         " (2 updates available!)", std::nullopt},
        {std::vector<UpdateComponent>{patch}, wxColour(240, 128, 128), " (1 updates available!)",
         std::nullopt},
    };
    for (const auto& c : cases) {
        Themed::set_status(window, "Ready.");
        Themed::show_update_result(window, c.updates);
        EXPECT_EQ(Themed::version_color(window), c.color) << c.suffix;
        EXPECT_EQ(Themed::version_text(window), base_version() + c.suffix);
        EXPECT_EQ(Themed::status(window), c.status.value_or("Ready."));
    }
}

// The check at start-up, with the list served over HTTPS.
TEST_F(FearWindowLifecycleTest, StartUpCheckColoursTheVersionText) {
    // Only a game file needs updating: light coral.
    test::write_text(game_.path() / "FEARMP.exe", "game");
    {
        ConfigManager config;
        config.set("Game", "game_path", (game_.path() / "FEARMP.exe").string());
    }
    updates_.set_components({component("launcher", own_program(), "2001-01-01"),
                             component("patch", "patch.dll", "2024-03-10")});
    open_window();
    EXPECT_EQ(Themed::version_color(window), wxColour(240, 128, 128));
    EXPECT_EQ(Themed::version_text(window), base_version() + " (1 updates available!)");
    window->Destroy();
    wxTheApp->Yield(true);

    // The program itself is newer on the site: yellow.
    updates_.set_components({component("launcher", own_program(), "2099-01-01")});
    open_window();
    EXPECT_EQ(Themed::version_color(window), wxColour(251, 228, 45));
    EXPECT_EQ(Themed::version_text(window), base_version() + " (1 updates available!)");
}

TEST_F(FearWindowLifecycleTest, VersionClickOpensOneUpdateDialogAndRaisesIt) {
    open_window();
    EXPECT_EQ(Themed::version_color(window), wxColour(0, 255, 0));
    {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        wxMemoryDC dc(bitmap);
        Themed::paint(window, dc);  // places the version text's rectangle
    }
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(
        wxPoint(Themed::version_rect(window).x + 5, Themed::version_rect(window).y + 5));
    Themed::send(window, click);
    UpdateWindow* first = Themed::update_window(window);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsShown());
    EXPECT_FALSE(first->IsModal());
    EXPECT_EQ(first->GetParent(), window);

    Themed::send(window, click);
    EXPECT_EQ(Themed::update_window(window), first);
    int dialogs = 0;
    for (wxWindow* child : window->GetChildren())
        if (dynamic_cast<UpdateWindow*>(child)) ++dialogs;
    EXPECT_EQ(dialogs, 1);

    // Once closed, the next click opens a new one.
    first->Destroy();
    ASSERT_TRUE(pump_until([&] { return Themed::update_window(window) == nullptr; }));
    Themed::open_updates(window);
    EXPECT_NE(Themed::update_window(window), nullptr);
}

// An update installed through the dialog: once the dialog is closed the version text no longer
// offers it.
TEST_F(FearWindowLifecycleTest, ClosingTheUpdateDialogChecksAgain) {
    test::write_text(game_.path() / "FEARMP.exe", "game");
    {
        ConfigManager config;
        config.set("Game", "game_path", (game_.path() / "FEARMP.exe").string());
    }
    updates_.set_components({component("launcher", own_program(), "2001-01-01"),
                             component("patch", "patch.dll", "2024-03-10")});
    open_window();
    ASSERT_EQ(Themed::version_text(window), base_version() + " (1 updates available!)");
    Themed::open_updates(window);
    UpdateWindow* dialog = Themed::update_window(window);
    ASSERT_NE(dialog, nullptr);
    // What the installation leaves behind: the list now has nothing newer than the game folder.
    updates_.set_components({component("launcher", own_program(), "2001-01-01")});
    wxCommandEvent close(wxEVT_BUTTON, wxID_CANCEL);
    dialog->GetEventHandler()->ProcessEvent(close);
    ASSERT_TRUE(pump_until([&] { return Themed::version_text(window) == base_version(); }));
    EXPECT_EQ(Themed::version_color(window), wxColour(0, 255, 0));
}

// An update installed from the dialog: while the dialog stays open the version text stops
// offering it as soon as the dialog's own check after the installation has found it installed.
TEST_F(FearWindowLifecycleTest, InstallingFromTheOpenDialogUpdatesTheCount) {
    test::write_text(game_.path() / "FEARMP.exe", "game");
    {
        ConfigManager config;
        config.set("Game", "game_path", (game_.path() / "FEARMP.exe").string());
        config.set("Advanced", "update_archive_url", site_->base());
    }
    updates_.set_components({component("launcher", own_program(), "2001-01-01"),
                             component("patch", "patch.dll", "2024-03-10")});
    open_window();
    ASSERT_EQ(Themed::version_text(window), base_version() + " (1 updates available!)");
    Themed::open_updates(window);
    UpdateWindow* dialog = Themed::update_window(window);
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> dialog_boxes;
    dialog->show_message = [&](const std::string& m, const std::string&, long) {
        dialog_boxes.push_back(m);
    };
    dialog->show_report = [&](const std::string& m, const std::vector<UpdateReportEntry>&) {
        dialog_boxes.push_back(m);
    };
    ASSERT_TRUE(pump_until([&] { return !dialog->busy(); }));
    wxCommandEvent all(wxEVT_BUTTON, dialog->update_all_button->GetId());
    dialog->update_all_button->GetEventHandler()->ProcessEvent(all);
    ASSERT_TRUE(pump_until([&] { return !dialog_boxes.empty() && !dialog->busy(); }));
    EXPECT_EQ(dialog_boxes[0], "Update process started/completed.");
    EXPECT_EQ(test::read_text(game_.path() / "patch.dll"), "new patch.dll");
    ASSERT_TRUE(pump_until([&] { return Themed::version_text(window) == base_version(); }));
    EXPECT_EQ(Themed::update_window(window), dialog);
    EXPECT_TRUE(dialog->IsShown());
}

TEST_F(FearWindowLifecycleTest, MessageOfTheDayAddress) {
    open_window();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "https://www.tarnwick.net/motd"},
        {"http://127.0.0.1:9/motd", "https://127.0.0.1:9/motd"},
        {"https://127.0.0.1:9/news", "https://127.0.0.1:9/news"},
    };
    for (const auto& [setting, expected] : cases) {
        Themed::browser(window).config()->set("Advanced", "motd_url", setting);
        opened.clear();
        Themed::open_motd(window);
        ASSERT_EQ(opened.size(), 1u) << setting;
        EXPECT_EQ(opened[0], expected) << setting;
    }
    // A page the system cannot open says so in the status line.
    Themed::replace_dialogs(window, {.open_url = [](const std::string&) { return false; }});
    Themed::open_motd(window);
    EXPECT_EQ(Themed::status(window), "Could not open the message of the day.");
}

// The window's own opener goes through the platform layer to the desktop's browser command: a
// stand-in "xdg-open" first on PATH records the address it was given.
TEST_F(FearWindowLifecycleTest, MessageOfTheDayReachesTheDesktopBrowser) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "the stand-in browser is a shell script on PATH; Windows opens addresses "
                        "through ShellExecute";
    test::TempFolder bin;
    const fs::path record = bin.path() / "opened";
    test::write_text(bin.path() / "xdg-open",
                     "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() +
                         ".tmp'\n"
                         "mv '" +
                         record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
    const char* old_path = std::getenv("PATH");
    test::ScopedEnv path("PATH", bin.path().string() + ":" + (old_path ? old_path : ""));

    open_window();
    Themed::replace_dialogs(window, {.open_url = [](const std::string& url) {
                                return platform::open_in_browser(url);
                            }});
    Themed::browser(window).config()->set("Advanced", "motd_url", "http://127.0.0.1:9/motd");
    Themed::open_motd(window);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(record); }));
    EXPECT_EQ(test::read_text(record), "https://127.0.0.1:9/motd");
}

TEST_F(FearWindowLifecycleTest, AddServerEntries) {
    open_window();
    struct Case {
        std::optional<std::string> typed;
        std::optional<sim::SimRegistration> sent;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},  // cancelled
        {"  10.0.0.5  ", sim::SimRegistration{"10.0.0.5", "27885"}},
        {"10.0.0.6:27890", sim::SimRegistration{"10.0.0.6", "27890"}},
        {"1.2.3.4:ab", std::nullopt},
        {"1.2.3.4:", std::nullopt},
        {":27888", std::nullopt},
        {"1.2.3.4:27888:1", std::nullopt},
        // Typed separators stay inside their field.
        {"a&port=1 b:27888", sim::SimRegistration{"a&port=1 b", "27888"}},
    };
    for (const auto& c : cases) {
        boxes.clear();
        prompts.clear();
        const std::size_t before = updates_.registrations().size();
        answer = c.typed;
        Themed::add_server_dialog(window);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], "Enter Server Address (IP:Port):|Add Server");
        if (!c.sent) {
            if (c.typed) {
                ASSERT_EQ(boxes.size(), 1u) << *c.typed;
                EXPECT_EQ(boxes[0].message, "Invalid format. Use IP:Port");
                EXPECT_EQ(boxes[0].caption, "Error");
                EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
            } else {
                EXPECT_TRUE(boxes.empty());
            }
            pump_until([] { return false; }, 50ms);
            EXPECT_EQ(updates_.registrations().size(), before) << c.typed.value_or("(cancel)");
            continue;
        }
        EXPECT_EQ(Themed::status(window),
                  "Attempting to add server " + c.sent->ip + ":" + c.sent->port + "...");
        ASSERT_TRUE(pump_until([&] { return !boxes.empty(); })) << *c.typed;
        ASSERT_EQ(updates_.registrations().size(), before + 1);
        const auto got = updates_.registrations().back();
        EXPECT_EQ(got.ip, c.sent->ip);
        EXPECT_EQ(got.port, c.sent->port);
        EXPECT_EQ(boxes[0].caption, "Add Server Result");
        ASSERT_TRUE(pump_until(
            [&] { return Themed::browser(window).last_status() == "Found 0 servers."; }));
    }
}

TEST_F(FearWindowLifecycleTest, AcceptedAnswerIsShownUnchangedAndStartsASearch) {
    open_window();
    const std::string body = "Server 10.0.0.5:27888 was refused: it did not answer.";
    updates_.set_registration_answer(200, body);
    Themed::add_server(window, "10.0.0.5", "27888");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].message, body);
    EXPECT_EQ(boxes[0].caption, "Add Server Result");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
    // Only a new search can replace "Attempting to add server ..." with its count (the window's
    // own search ended before, and its timer is stopped); lobby texts may come in between.
    EXPECT_TRUE(
        pump_until([&] { return Themed::browser(window).last_status() == "Found 0 servers."; }));
}

TEST_F(FearWindowLifecycleTest, FailedRequestIsAConnectionErrorWithoutASearch) {
    open_window();
    updates_.set_registration_answer(500, "Internal error");
    Themed::add_server(window, "10.0.0.5", "27888");
    EXPECT_EQ(Themed::status(window), "Attempting to add server 10.0.0.5:27888...");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].message, "Failed to contact the server.\nError: HTTP 500");
    EXPECT_EQ(boxes[0].caption, "Connection Error");
    EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
    // The attempt is over: its text does not stay as if it were still running.
    EXPECT_EQ(boxes[0].status_then, "Could not add server 10.0.0.5:27888.");
    EXPECT_EQ(Themed::status(window), "Could not add server 10.0.0.5:27888.");

    // Nobody listening at all.
    boxes.clear();
    Themed::set_add_server_url(
        window, "https://127.0.0.1:9/api/serverlistmanager/process_add_server_result.php");
    Themed::add_server(window, "10.0.0.5", "27888");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].caption, "Connection Error");
    EXPECT_EQ(boxes[0].message.rfind("Failed to contact the server.\nError: ", 0), 0u);
    EXPECT_EQ(Themed::status(window), "Could not add server 10.0.0.5:27888.");
}

// Where a close and a minimise take the window, with and without a tray to come back from.
TEST_F(FearWindowLifecycleTest, CloseAndMinimiseWithAndWithoutTray) {
    open_window();
    struct Case {
        bool minimize_to_tray;
        bool tray;
        bool shown_after_minimise;
        bool shown_after_close;
        bool exits_on_close;
    };
    const std::vector<Case> cases{
        {true, true, false, false, false},
        // No tray: hiding would leave nothing to click, so a minimise keeps the window on the
        // task bar, and a close ends the program (no tray menu would offer "Exit").
        {true, false, true, false, true},
        {false, true, true, true, true},
    };
    for (const auto& c : cases) {
        if (!window) open_window();
        Themed::set_tray_available(window, c.tray);
        Themed::browser(window).config()->set("General", "minimize_to_tray", c.minimize_to_tray);
        window->Show();

        wxIconizeEvent minimise(window->GetId(), true);
        minimise.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(minimise);
        EXPECT_EQ(window->IsShown(), c.shown_after_minimise) << c.minimize_to_tray << c.tray;
        window->Show();

        window->Close();
        EXPECT_EQ(exiting(), c.exits_on_close) << c.minimize_to_tray << c.tray;
        if (c.exits_on_close) {
            EXPECT_EQ(Themed::tray_icon(window), nullptr);
            wxTheApp->Yield(true);
            window = nullptr;
            continue;
        }
        EXPECT_EQ(window->IsShown(), c.shown_after_close) << c.minimize_to_tray << c.tray;

        // The tray icon brings a hidden window back.
        if (!window->IsShown()) {
            wxTaskBarIconEvent left(wxEVT_TASKBAR_LEFT_DOWN, Themed::tray_icon(window));
            Themed::tray_icon(window)->on_left_down(left);
            EXPECT_TRUE(window->IsShown());
        }
    }
}

TEST_F(FearWindowLifecycleTest, TrayMenuIsBuiltEachTimeAndExitEndsTheWindow) {
    open_window();
    ASSERT_NE(Themed::tray_icon(window), nullptr);
    std::unique_ptr<wxMenu> first(Themed::tray_icon(window)->CreatePopupMenu());
    std::unique_ptr<wxMenu> second(Themed::tray_icon(window)->CreatePopupMenu());
    EXPECT_NE(first.get(), second.get());
    ASSERT_EQ(first->GetMenuItemCount(), 3u);
    EXPECT_EQ(first->FindItemByPosition(0)->GetItemLabelText(), "Show");
    EXPECT_TRUE(first->FindItemByPosition(1)->IsSeparator());
    const wxMenuItem* exit_item = first->FindItemByPosition(2);
    EXPECT_EQ(exit_item->GetItemLabelText(), "Exit");
    // No shortcut shows beside it: a tray menu gets no keys, and GTK gives the stock Exit item
    // its "Ctrl+Q" on its own.
    EXPECT_EQ(exit_item->GetItemLabel(), "Exit");
    EXPECT_FALSE(wxIsStockID(exit_item->GetId()));

    // "Exit" ends the program even with hiding to the tray on.
    Themed::browser(window).config()->set("General", "minimize_to_tray", true);
    wxCommandEvent exit(wxEVT_MENU, exit_item->GetId());
    Themed::tray_icon(window)->ProcessEvent(exit);
    EXPECT_TRUE(exiting());
    EXPECT_EQ(Themed::tray_icon(window), nullptr);
    EXPECT_FALSE(window->should_restart);
    wxTheApp->Yield(true);
    window = nullptr;
}

TEST_F(FearWindowLifecycleTest, RestartGoesThroughTheExitWhateverTheTraySetting) {
    open_window();
    Themed::browser(window).config()->set("General", "minimize_to_tray", true);
    Themed::restart(window);
    EXPECT_TRUE(window->should_restart);
    EXPECT_TRUE(exiting());
    EXPECT_FALSE(Themed::heartbeat_period(window).has_value());
    wxTheApp->Yield(true);
    window = nullptr;
}

TEST_F(FearWindowLifecycleTest, ExitSendsTheLogoutWithoutWaitingForIt) {
    open_window();
    ASSERT_TRUE(pump_until([&] { return Themed::status_icon(window) == "online"; }));
    lobby_->clear_requests();
    lobby_->set_fault("logout", sim::LobbyFault::delayed(3s));

    const auto start = std::chrono::steady_clock::now();
    Themed::exit(window);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(exiting());
    EXPECT_FALSE(Themed::heartbeat_period(window).has_value());
    EXPECT_FALSE(Themed::auto_refresh_period(window).has_value());
    wxTheApp->Yield(true);
    window = nullptr;

    ASSERT_TRUE(test::wait_for([&] { return !lobby_->requests("logout").empty(); }));
    const auto logout = lobby_->requests("logout").front();
    EXPECT_EQ(logout.field("username"), LOBBY_PLAYER);
}

}  // namespace fear_window_lifecycle_test
}  // namespace
}  // namespace tarnwick::ui
