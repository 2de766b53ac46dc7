// Joining a server from the themed window: the friend's server or the selected one, the password
// prompt, and starting the game directly from its own folder.
#include <filesystem>
#include <system_error>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/log.h"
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
            for (const auto& server : servers) {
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
        if (selected_index < 0 || selected_index >= static_cast<int>(servers.size())) return;
        target = servers[selected_index];
    }

    // A copy: the prompt runs an event loop in which the list may be replaced.
    std::string password;
    if (target->get_text("password") == "1") {
        std::optional<std::string> entered =
            ask_password("Enter Server Password", "Password Required");
        if (!entered || entered->empty()) return;
        password = *entered;
    }
    launch_game(target->get_text("ip"), static_cast<int>(target->get_int("port").value_or(0)),
                password);
}

void FearMultiplayerWindow::launch_game(const std::string& ip, int port,
                                        const std::string& password) {
    // Joining with anything but the password as typed would only fail on the server.
    if (!is_valid_join_password(password)) {
        show_message(std::string(JOIN_PASSWORD_QUOTE_TEXT), "Error", wxOK | wxICON_ERROR);
        return;
    }
    std::string game_path = config_manager->get("Game", "game_path").value_or("");
    std::error_code ec;
    if (game_path.empty() ||
        !fs::is_regular_file(fs::path(std::u8string(game_path.begin(), game_path.end())), ec)) {
        show_message("Game executable not found in settings.", "Error", wxOK | wxICON_ERROR);
        return;
    }
    GameLauncher::Result result = game_launcher.launch_game(game_path, ip, port, password);
    if (!result.ok) {
        show_message("Failed to launch game: " + result.error, "Error", wxOK | wxICON_ERROR);
        return;
    }
    if (config_manager->get_boolean("General", "minimize_on_play", false)) Iconize(true);
}

bool FearMultiplayerWindow::is_game_running() {
    return game_launcher.is_game_running();
}

}  // namespace tarnwick::ui
