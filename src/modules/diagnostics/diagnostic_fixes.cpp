// The fix actions of the diagnostics rows: choosing the game, starting the DirectX installer and
// repeating the lobby login.
#include "modules/diagnostics/diagnostic_session.h"
#include "modules/diagnostics/diagnostic_window.h"

#include <wx/msgdlg.h>

#include <chrono>
#include <thread>

namespace tarnwick::ui {

namespace {
constexpr const char* AUTHENTICATION_ROW = "Authentication";
constexpr const char* HID_FIX_ROW = "FPS HID Fix";
}  // namespace

void DiagnosticWindow::fix_game_path() {
    const std::optional<std::string> path = choose_game_path ? choose_game_path() : std::nullopt;
    if (!path) return;
    if (!settings::set_game_path(session_->config, *path))
        log("WARNING: the game path could not be written to the settings file.");
    run_checks();
}

void DiagnosticWindow::prompt_dx9_install() {
    // The installer runs on its own; the new pass does not wait for it. One that could not start
    // says why.
    const OpResult result = session_->dependencies.install_directx_web();
    log("Install DirectX 9.0c: " + result.message);
    if (!result.success) show_message("Failed: " + result.message, "Error", wxOK | wxICON_ERROR);
    run_checks();
}

void DiagnosticWindow::install_hid_fix() {
    const OpResult result = session_->dependencies.install_fps_hid_fix();
    log("Install FPS HID Fix: " + result.message);
    show_message(result.message, "Info",
                 result.success ? wxOK | wxICON_INFORMATION : wxOK | wxICON_ERROR);

    const std::size_t index = row_index(HID_FIX_ROW);
    if (index == rows.size()) return;
    // An elevated copy lands once the player has consented: until then the row waits for it.
    const bool elevated = result.success && result.message == HID_FIX_ELEVATED_COPY_TEXT;
    apply_row(index, DIAGNOSTIC_RUNNING, elevated ? "Waiting for the copy..." : "Checking...");
    check_row(index, [session = session_, check = rows[index]->item().check_func, elevated,
                      alive = lifetime_.watch()] {
        OpResult checked = check();
        const auto until = std::chrono::steady_clock::now() + ELEVATED_INSTALL_WAIT;
        while (elevated && !checked.success && !alive.expired() &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(ELEVATED_INSTALL_POLL);
            checked = check();
        }
        return checked;
    });
}

void DiagnosticWindow::retry_credentials() {
    const std::size_t index = row_index(AUTHENTICATION_ROW);
    if (index == rows.size()) return;
    apply_row(index, DIAGNOSTIC_RUNNING, "Retrying...");
    check_row(index, [session = session_] { return session->checks.check_credentials(); });
}

void DiagnosticWindow::check_row(std::size_t index, std::function<OpResult()> check) {
    run_async(std::move(check))
        .then_on_window(
            lifetime_,
            [this, index](OpResult checked) {
                apply_row(index, diagnostic_status(checked), checked.message);
            },
            [this, index](const std::string& error) {
                apply_row(index, DIAGNOSTIC_ERROR, "Exception: " + error);
            });
}

}  // namespace tarnwick::ui
