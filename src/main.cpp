// Entry point: settings store, application object, single-instance check, first-start
// diagnostics, then the interface loop.
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modules/app.h"
#include "modules/browser_start.h"
#include "modules/classic_window/multiplayer_window.h"
#include "modules/diagnostics/diagnostic_window.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/interface_loop.h"
#include "modules/single_instance.h"
#include "modules/ui_async.h"
#include "modules/updates/update_report_dialog.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/async.h"
#include "services/core/command_line_options.h"
#include "services/core/file_util.h"
#include "services/core/log.h"
#include "services/discovery/geolocator.h"
#include "services/settings/config_manager.h"
#include "services/settings/player_profile.h"
#include "services/updates/update_manager.h"
#include "version.h"

using namespace tarnwick;

namespace {

// How long the end of the program waits for a logout still on its way.
constexpr std::chrono::milliseconds EXIT_WORK_WAIT{1500};
// How long the end waits for the last lines to reach the log file.
constexpr std::chrono::milliseconds LOG_FLUSH_WAIT{1000};

// Ends the process without waiting for background workers still blocked on the network; every
// file the program writes is already complete on disk by then.
[[noreturn]] void end_process(int code) {
    flush_log_file(LOG_FLUSH_WAIT);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// "--ca-file FILE", for the local community simulator (scripts/demo): every HTTPS request of
// this run trusts the certificate authorities in FILE instead of the system's store. Logged as a
// warning.
void use_ca_file(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path path = platform::path_from_utf8(file);
    if (std::filesystem::is_regular_file(path, ec)) {
        net::HttpClient::set_default_ca_file(path);
        log_line("Warning: --ca-file: HTTPS trusts only the certificate authorities in " + file +
                 ", not the system's. Use it only with the local simulator.");
    } else {
        log_line("--ca-file: " + file + " not found; the system's certificates stay in use.");
    }
}

// Prints and ends for --help, --version and a command line we do not understand; these touch
// neither the data folder nor the display.
void answer_command_line(const CommandLineOptions& options) {
    using Action = CommandLineOptions::Action;
    if (options.action == Action::run || options.action == Action::bad_join) return;
    platform::use_parent_console();
    if (options.action == Action::error) {
        std::fputs(command_line_error_text(options.error).c_str(), stderr);
        end_process(COMMAND_LINE_ERROR_STATUS);
    }
    std::fputs((options.action == Action::help ? command_line_usage() : version_text()).c_str(),
               stdout);
    end_process(0);
}

// A join link or "--connect" address that is not one: said on the console and in a box, since
// a link is clicked in a browser or a chat rather than typed.
[[noreturn]] void refuse_join(int argc, char** argv, const std::string& error) {
    platform::use_parent_console();
    std::fputs(("tarnwick: " + error + "\n").c_str(), stderr);
    argc = std::min(argc, 1);
    if (wxEntryStart(argc, argv))
        wxMessageBox(wxString::FromUTF8(error), "Cannot Join", wxOK | wxICON_ERROR);
    end_process(COMMAND_LINE_ERROR_STATUS);
}

}  // namespace

int main(int argc, char** argv) {
    platform::keep_running_past_file_size_limit();
    const CommandLineOptions options =
        parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    answer_command_line(options);
    if (!options.ca_file.empty()) use_ca_file(options.ca_file);
    if (options.action == CommandLineOptions::Action::bad_join) {
        wxApp::SetInstance(new ui::TarnwickApp());
        refuse_join(argc, argv, options.error);
    }
    // Every argument is ours; the toolkit gets none.
    argc = std::min(argc, 1);
    ConfigManager config;

    auto* app = new ui::TarnwickApp();
    wxApp::SetInstance(app);

    // Before the toolkit starts, which takes a while: the single-instance check (it needs no
    // display) and the launch search, so the list is on the screen sooner. The search's results
    // are queued for the interface thread until its loop runs. Not on a first start (the
    // diagnostics come first and may change the settings), not with unusable settings, and not
    // when another instance runs (it must not write the other one's files).
    auto [running, checker] = ui::check_single_instance();
    // A later start with a join link hands it to the running instance and ends.
    std::string hand_over_error;
    if (running && options.join) {
        if (ui::hand_join_link_to_running_instance(*options.join, hand_over_error)) {
            log_line("Handed the join link for " + options.join->text() +
                     " to the running instance.");
            end_process(0);
        }
        log_line("The running instance did not take the join link: " + hand_over_error);
    }
    std::unique_ptr<ServerBrowser> early_browser;
    bool early_browser_classic = false;
    if (!running) {
        // Temporary files of saves that a killed run never renamed. Only with the lock held:
        // then no other run of ours is writing.
        if (checker) {
            const auto data = platform::data_folder();
            // Only with the lock held: a refused second start must not move the running one's
            // log aside.
            start_log_file(data / LOG_FILE_NAME);
            std::size_t removed = remove_stale_temporaries(data) +
                                  remove_stale_temporaries(data / PlayerProfile::PROFILES_FOLDER);
            if (removed)
                log_line("Removed " + std::to_string(removed) + " leftover temporary files.");
        }
        start_loading_ip_cache();
        if (config.ok() && !config.is_new_config) {
            early_browser_classic =
                ui::choose_interface(settings::ui_style(config)) == ui::StartupAction::show_wx;
            early_browser = ui::start_browser(early_browser_classic ? ui::classic_browser_policy()
                                                                    : ui::themed_browser_policy());
        }
    }

    if (!wxEntryStart(argc, argv) || !app->CallOnInit()) {
        log_line("Could not start the user interface.");
        end_process(1);
    }
    app->SetExitOnFrameDelete(false);
    wxInitAllImageHandlers();

    if (!config.ok()) {
        log_line("Cannot use the settings file: " + config.error());
        wxMessageBox(wxString::FromUTF8("Tarnwick cannot store its settings.\n\n" + config.error()),
                     "Error", wxOK | wxICON_ERROR);
        end_process(1);
    }
    if (const std::string notice = config.notice(); !notice.empty()) {
        log_line(notice);
        wxMessageBox(wxString::FromUTF8(notice), "Info", wxOK | wxICON_WARNING);
    }

    if (running) {
        log_line("Another instance is already running for this user.");
        if (options.join) {
            wxMessageBox("Tarnwick is already running, but it did not take the link to join " +
                             options.join->text() +
                             ".\n\nPlease join the server from the running Tarnwick.",
                         "Already Running", wxOK | wxICON_WARNING);
            end_process(1);
        }
        wxMessageBox(
            "Tarnwick is already running.\n\nPlease check your taskbar or system tray for the "
            "existing window.",
            "Already Running", wxOK | wxICON_INFORMATION);
        end_process(0);
    }
    app->instance_checker = std::move(checker);
    if (app->instance_checker)
        app->join_links = ui::listen_for_join_links(
            [](const JoinAddress& address) { ui::join_in_main_window(address); });
    if (options.join) ui::join_in_main_window(*options.join);
    // An update that ended this program's last run and failed in its elevated script says so.
    ui::show_update_outcome(nullptr, config.data_path / UPDATE_OUTCOME_FILE_NAME);

    // The first window of its kind takes it; any later one starts its own.
    auto take_early_browser = [&](bool classic) {
        std::unique_ptr<ServerBrowser> browser;
        if (early_browser && early_browser_classic == classic) browser = std::move(early_browser);
        early_browser.reset();
        return browser;
    };

    ui::InterfaceFactory factory;
    factory.run_diagnostics = [] {
        ui::DiagnosticWindow dialog(nullptr);
        dialog.ShowModal();
    };
    factory.read_ui_style = [&config] {
        config.reload();
        return settings::ui_style(config);
    };
    factory.create_classic = [&] {
        return new ui::MultiplayerWindow(nullptr, "Tarnwick", VERSION, take_early_browser(true));
    };
    factory.create_themed = [&] {
        return new ui::FearMultiplayerWindow(nullptr, take_early_browser(false));
    };
    ui::run_interface_loop(*app, config.is_new_config, factory);
    ui::shut_down_interface_posting();
    // A logout sent as the window closed gets a short moment to reach the lobby.
    wait_for_exit_work(EXIT_WORK_WAIT);

    log_line("Tarnwick closed.");
    end_process(0);
}
