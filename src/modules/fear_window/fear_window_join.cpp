// Joining a server from the themed window: the friend's server or the selected one, the password
// prompt, and starting the game directly from its own folder.
#include <filesystem>
#include <system_error>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/recent_join.h"
#include "platform/utf8_path.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_snapshot.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

void FearMultiplayerWindow::on_join() {
    std::optional<ServerRecord> target;
    if (selected_friend_index >= 0 &&
        selected_friend_index < static_cast<int>(friends_list_data.size())) {
        auto on_server = active_friends_gamestate.find(friends_list_data[selected_friend_index]);
        if (on_server != active_friends_gamestate.end()) {
            const std::string& server_name = on_server->second;
            // The whole list: a filter may hide the friend's server.
            for (const auto& server : browser_->all()) {
                if (server.has("hostname") && server.get_text("hostname") == server_name) {
                    target = server;
                    break;
                }
            }
            if (!target) {
                show_message("Could not find server info for " + server_name, "Error",
                             wxOK | wxICON_ERROR);
                return;
            }
        }
    }
    if (!target) {
        if (selected_index < 0 || selected_index >= static_cast<int>(browser_->rows().size()))
            return;
        target = browser_->rows()[selected_index];
    }
    join_target(*target);
}

void FearMultiplayerWindow::join_target(const ServerRecord& chosen) {
    // A copy: the prompts run an event loop in which the list may be replaced.
    const ServerRecord target = chosen;
    FullServerChoice choice = FullServerChoice::join_anyway;
    if (is_full(target)) {
        choice = ask_full_server ? ask_full_server(target) : ask_full_server_dialog(this, target);
        if (choice == FullServerChoice::cancel) return;
    }
    std::string password;
    if (target.get_text("password") == "1") {
        std::optional<std::string> entered =
            ask_password("Enter Server Password", "Password Required");
        if (!entered || entered->empty()) return;
        password = *entered;
    }
    if (choice == FullServerChoice::wait) {
        start_slot_wait(target, password);
        return;
    }
    const std::string ip = target.get_text("ip");
    const int port = static_cast<int>(target.get_int("port").value_or(0));
    if (launch_game(ip, port, password))
        remember_recent_server(*config_manager,
                               {ip, port, target.get_text("hostname"), unix_seconds_now()});
}

void FearMultiplayerWindow::join_recent(const RecentServer& recent) {
    join_recent_server(
        recent, browser_->all(), lifetime_, [this](const std::string& text) { set_status(text); },
        [this](const ServerRecord& server) { join_target(server); });
}

bool FearMultiplayerWindow::launch_game(const std::string& ip, int port,
                                        const std::string& password) {
    // Joining with anything but the password as typed would only fail on the server.
    if (!is_valid_join_password(password)) {
        show_message(std::string(JOIN_PASSWORD_QUOTE_TEXT), "Error", wxOK | wxICON_ERROR);
        return false;
    }
    std::string game_path = config_manager->get("Game", "game_path").value_or("");
    std::error_code ec;
    if (game_path.empty() || !fs::is_regular_file(platform::path_from_utf8(game_path), ec)) {
        show_message("Game executable not found in settings.", "Error", wxOK | wxICON_ERROR);
        return false;
    }
    GameLauncher::Result result = game_launcher.launch_game(game_path, ip, port, password);
    if (!result.ok) {
        show_message("Failed to launch game: " + result.error, "Error", wxOK | wxICON_ERROR);
        return false;
    }
    if (config_manager->get_boolean("General", "minimize_on_play", false)) Iconize(true);
    return true;
}

bool FearMultiplayerWindow::is_game_running() {
    return game_launcher.is_game_running();
}

}  // namespace tarnwick::ui
