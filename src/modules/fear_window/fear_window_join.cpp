// Joining a server from the themed window: the friend's server or the selected one, the password
// prompt, and starting the game directly from its own folder.
#include "modules/fear_window/fear_multiplayer_window.h"
#include "platform/utf8_path.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_snapshot.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {
// How often a game just started is looked at.
constexpr int GAME_START_CHECK_MS = 250;
}  // namespace

// A picked friend comes before the selected row. The row is used when no friend is picked or when
// friend_server gives nothing for that friend. The target is held by value, so nothing below
// depends on the row list staying as it is.
void FearMultiplayerWindow::on_join() {
    std::optional<ServerRecord> target;
    if (selected_friend_index >= 0 &&
        selected_friend_index < static_cast<int>(browser_->friends().names().size())) {
        const auto where =
            browser_->friend_server(browser_->friends().names()[selected_friend_index]);
        if (where) {
            // The friend's server is known by name but has no record. Falling through from here
            // would join the selected row instead, a different server, so the attempt ends with a
            // message.
            if (!where->server) {
                show_message("Could not find server info for " + where->server_name, "Error",
                             wxOK | wxICON_ERROR);
                return;
            }
            target = where->server;
        }
    }
    if (!target) {
        if (selected_index < 0 || selected_index >= static_cast<int>(browser_->rows().size()))
            return;
        target = browser_->rows()[selected_index];
    }
    join_target(*target);
}

// Bundles what plan_join may ask or report along the way. The callbacks hold this window's
// pointer, so they must not outlive it. A set ask_full_server replaces the dialog.
JoinQuestions FearMultiplayerWindow::join_questions() {
    JoinQuestions questions;
    questions.full_server = [this](const ServerRecord& server) {
        return ask_full_server ? ask_full_server(server) : ask_full_server_dialog(this, server);
    };
    questions.password = [this] {
        return ask_password("Enter Server Password", "Password Required");
    };
    questions.error = [this](const std::string& text, const std::string& caption) {
        show_message(text, caption, wxOK | wxICON_ERROR);
    };
    return questions;
}

void FearMultiplayerWindow::join_target(const ServerRecord& chosen) {
    // Another join: how the last game's start went is no longer what the status line is about.
    game_start_timer_.Stop();
    game_start_watch_.stop();
    // The plan has three outcomes here: wait hands server and password to the slot wait, start
    // goes on below, and any other action ends the join without a message from this method.
    const JoinPlan plan = browser_->plan_join(chosen, join_questions());
    if (plan.action == JoinPlan::Action::wait) {
        start_slot_wait(plan.server, plan.password);
        return;
    }
    if (plan.action != JoinPlan::Action::start) return;
    const std::string ip = server_ip(plan.server);
    const int port = server_port(plan.server).value_or(0);
    // Status, start timer and recent entry come only after a successful launch, so a failed one
    // leaves none of them behind. A server without a name is shown as ip:port, while
    // remember_joined still gets the empty name.
    if (!launch_game(ip, port, plan.password)) return;
    const std::string name = server_name(plan.server);
    set_status(game_start_watch_.started(name.empty() ? ip + ":" + std::to_string(port) : name));
    game_start_timer_.Start(GAME_START_CHECK_MS);
    browser_->remember_joined(ip, port, name);
}

void FearMultiplayerWindow::join_recent(const RecentServer& recent) {
    game_start_timer_.Stop();
    game_start_watch_.stop();
    // The join goes on in the callback, with the record the lookup found. The watch is stopped
    // before the lookup, so the old start is dropped even if the callback is not called.
    browser_->find_recent(recent, [this](const ServerRecord& server) { join_target(server); });
}

void FearMultiplayerWindow::join_from_link(const JoinAddress& address) {
    bring_to_front(*this);
    join_recent(RecentServer{address.ip, address.port, {}, 0});
}

// Returns true only when the game was started. A failed launch shows its message here, and
// game_ready is given the error callback, so join_target simply returns on false.
bool FearMultiplayerWindow::launch_game(const std::string& ip, int port,
                                        const std::string& password) {
    // The settings may have changed since the join was decided (a wait for a slot).
    if (!browser_->game_ready(password, join_questions().error)) return false;
    GameLauncher::Result result =
        game_launcher.launch_game(browser_->game_path(), ip, port, password);
    if (!result.ok) {
        show_message("Failed to launch game: " + result.error, "Error", wxOK | wxICON_ERROR);
        return false;
    }
    if (session_->settings().get_boolean("General", "minimize_on_play", false)) Iconize(true);
    return true;
}

// Runs at each tick until one of two ends: the game is gone, where ended() may supply a closing
// status text, or it still runs but the watch is over. While it runs and is watched, the timer
// carries on.
void FearMultiplayerWindow::on_game_start_timer() {
    if (!is_game_running()) {
        game_start_timer_.Stop();
        if (auto text = game_start_watch_.ended(game_start_watch_.current())) set_status(*text);
    } else if (!game_start_watch_.watching()) {
        game_start_timer_.Stop();
    }
}

bool FearMultiplayerWindow::is_game_running() {
    return game_launcher.is_game_running();
}

}  // namespace tarnwick::ui
