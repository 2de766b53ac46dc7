// The themed window's side actions and lifecycle: the start-up update check and the update
// dialog, the message of the day, adding a server to the public list, and closing, hiding to the
// tray and exiting.
#include <wx/msgdlg.h>

#include <algorithm>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/fear_window/fear_task_bar_icon.h"
#include "modules/updates/update_window.h"
#include "modules/window_memory.h"
#include "modules/window_placement.h"
#include "platform/platform.h"
#include "services/core/async.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"
#include "services/settings/window_state.h"
#include "services/updates/update_manager.h"
#include "version.h"

namespace tarnwick::ui {

// ---- Updates ----

void FearMultiplayerWindow::update_version_status(
    const std::optional<std::vector<UpdateComponent>>& updates) {
    const fear::VersionStatus status =
        fear::version_status(fear::make_version_text(VERSION, VERSION_NICKNAME), updates);
    version_color = wxColour(status.color.r, status.color.g, status.color.b);
    version_text = status.text;
    if (status.status) set_status(*status.status);
    Refresh();
}

void FearMultiplayerWindow::on_updates() {
    if (update_window_) {
        update_window_->Show();
        update_window_->Raise();
        return;
    }
    auto* dialog = new UpdateWindow(this, session_->updates());
    // An update installed there changes what the version text has to say.
    dialog->on_closed = [this] { session_->check_updates(); };
    dialog->on_checked = [this](const std::vector<UpdateComponent>& updates) {
        update_version_status(updates);
    };
    update_window_ = dialog;
    dialog->Show();
}

// ---- Message of the day ----

void FearMultiplayerWindow::on_motd() {
    const std::string url = fear::motd_address(settings::motd_url(session_->settings()));
    if (!open_url || !open_url(url)) {
        log_line("Could not open the message of the day: " + url);
        set_status("Could not open the message of the day.");
    }
}

// ---- Adding a server ----

void FearMultiplayerWindow::on_add_server_dialog() {
    std::optional<std::string> text =
        ask_text(std::string(ADD_SERVER_PROMPT), std::string(ADD_SERVER_CAPTION), "");
    if (!text) return;
    std::optional<ServerEntry> entry = parse_server_entry(*text);
    if (!entry) {
        show_message(std::string(ADD_SERVER_INVALID_TEXT), "Error", wxOK | wxICON_ERROR);
        return;
    }
    add_server_action(entry->ip, entry->port);
}

AddServerAnswer FearMultiplayerWindow::worker_add_server(const std::string& url,
                                                         const ServerEntry& payload) {
    return send_add_server(url, payload);
}

void FearMultiplayerWindow::add_server_action(const std::string& ip, const std::string& port) {
    const ServerEntry entry{ip, port};
    set_status(add_server_status_text(entry));
    run_async([url = add_server_url, entry] { return worker_add_server(url, entry); })
        .then_on_window(
            lifetime_,
            [this, entry](AddServerAnswer answer) {
                if (answer.accepted) {
                    show_message(display_box(answer.text), std::string(ADD_SERVER_RESULT_CAPTION),
                                 wxOK | wxICON_INFORMATION);
                    on_find();
                } else {
                    set_status(add_server_failed_status_text(entry));
                    show_message(display_box(add_server_failure_text(answer.text)),
                                 std::string(CONNECTION_ERROR_CAPTION), wxOK | wxICON_ERROR);
                }
            },
            [this, entry](const std::string& error) {
                set_status(add_server_failed_status_text(entry));
                show_message(display_box(add_server_failure_text(error)),
                             std::string(CONNECTION_ERROR_CAPTION), wxOK | wxICON_ERROR);
            });
}

// ---- Closing, hiding, exiting ----

bool FearMultiplayerWindow::minimize_to_tray() const {
    return session_ && settings::minimize_to_tray(session_->settings());
}

void FearMultiplayerWindow::update_close_button_state() {
    // Greyed only while a close really goes to the tray; without a tray it would be a dead end.
    const bool enabled = !(minimize_to_tray() && tray_available);
    std::string error;
    if (!platform::set_close_enabled(reinterpret_cast<void*>(GetHandle()), enabled, error))
        log_line("Error updating close button state: " + error);
}

void FearMultiplayerWindow::on_close(wxCloseEvent& event) {
    // The session is ending: nothing can be kept open.
    const bool must_go = !event.CanVeto();
    switch (must_go ? fear::WindowAway::exit
                    : fear::on_close_action(should_restart, minimize_to_tray(), tray_available)) {
        case fear::WindowAway::exit:
            force_exit();
            break;
        case fear::WindowAway::hide:
            remember_window_state();
            Hide();
            if (!told_still_running_ && show_notification) {
                told_still_running_ = true;
                show_notification(std::string(fear::STILL_RUNNING_TITLE),
                                  std::string(fear::STILL_RUNNING_TEXT));
            }
            break;
        case fear::WindowAway::minimise:
            Iconize(true);
            break;
    }
}

void FearMultiplayerWindow::on_iconize(wxIconizeEvent& event) {
    if (event.IsIconized() &&
        fear::on_iconize_action(minimize_to_tray(), tray_available) == fear::WindowAway::hide) {
        Hide();
        return;
    }
    event.Skip();
}

void FearMultiplayerWindow::force_exit() {
    if (exiting_) return;
    remember_window_state();
    exiting_ = true;
    session_->stop();
    if (server_update_timer.IsRunning()) server_update_timer.Stop();
    selection_refresh_timer.Stop();
    browser_->slot_wait().drop();

    // The logout carries only the lobby's own copy of what it needs: no widget, no window. The
    // exit does not wait for it; the end of the program gives it a short moment.
    session_->log_out_at_exit();

    if (task_bar_icon) {
        if (desktop_notifier) desktop_notifier->use_window_icon(nullptr);
        task_bar_icon->RemoveIcon();
        task_bar_icon->Destroy();
        task_bar_icon = nullptr;
    }
    // Nothing still on its way applies to a window on its way out.
    lifetime_.end();
    Destroy();
}

// ---- Remembered state ----

void FearMultiplayerWindow::restore_window_state() {
    if (!browser_->config()) return;
    const WindowState state = read_window_state(*browser_->config(), WindowFace::themed);
    if (apply_window_frame(*this, state, false)) keep_position_when_shown(*this);
    const bool known_column =
        std::any_of(fear::COLUMNS.begin(), fear::COLUMNS.end(),
                    [&](const auto& column) { return column.key == state.sort_column; });
    if (known_column) browser_->sort(state.sort_column, state.sort_ascending);
    const bool known_tab = std::any_of(
        tabs.begin(), tabs.end(), [&](const auto& tab) { return tab.name == state.details_tab; });
    if (known_tab) {
        active_tab = state.details_tab;
        if (details_controller) details_controller->active_tab = state.details_tab;
    }
}

void FearMultiplayerWindow::remember_window_state() {
    if (!browser_->config()) return;
    WindowState state = read_window_state(*browser_->config(), WindowFace::themed);
    // A hidden window's place is the one it had when it was last shown.
    if (IsShown()) read_window_frame(*this, state);
    state.sort_column = browser_->sort_column();
    state.sort_ascending = browser_->sort_ascending();
    state.details_tab = active_tab;
    if (state != read_window_state(*browser_->config(), WindowFace::themed) &&
        !save_window_state(*browser_->config(), WindowFace::themed, state))
        log_line("Could not save the window's place and sort.");
}

}  // namespace tarnwick::ui
