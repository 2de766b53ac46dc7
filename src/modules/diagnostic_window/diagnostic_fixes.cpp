// The fix actions of the diagnostics rows: choosing the game, starting the DirectX installer and
// repeating the lobby login.
#include "modules/diagnostic_window/diagnostic_session.h"
#include "modules/diagnostic_window/diagnostic_window.h"

namespace tarnwick::ui {

namespace {
constexpr const char* AUTHENTICATION_ROW = "Authentication";
}

void DiagnosticWindow::fix_game_path() {
    const std::optional<std::string> path = choose_game_path ? choose_game_path() : std::nullopt;
    if (!path) return;
    if (!session_->config.set("Game", "game_path", *path))
        log("WARNING: the game path could not be written to the settings file.");
    run_checks();
}

void DiagnosticWindow::prompt_dx9_install() {
    // The installer runs on its own; the new pass does not wait for it.
    log("Install DirectX 9.0c: " + session_->dependencies.install_directx_web().message);
    run_checks();
}

void DiagnosticWindow::retry_credentials() {
    std::size_t index = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->item().name == AUTHENTICATION_ROW) index = i;
    if (index == rows.size()) return;
    apply_row(index, DIAGNOSTIC_RUNNING, "Retrying...");
    run_async([session = session_] { return session->checks.check_credentials(); })
        .then_on_window(
            lifetime_,
            [this, index](OpResult result) {
                apply_row(index, diagnostic_status(result), result.message);
            },
            [this, index](const std::string& error) {
                apply_row(index, DIAGNOSTIC_ERROR, "Exception: " + error);
            });
}

}  // namespace tarnwick::ui
