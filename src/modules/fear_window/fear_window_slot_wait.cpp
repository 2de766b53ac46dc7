// Waiting for a free slot on a full server from the themed window: the status line shows the
// wait, Esc or the tray menu stops it, and the join runs as soon as a player has left.
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/discovery/server_snapshot.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

void FearMultiplayerWindow::start_slot_wait(const ServerRecord& server,
                                            const std::string& password) {
    browser_->slot_wait().hook_window([this](const std::string& text) { set_status(text); },
                                      [this](const SlotWait& ended, const std::string& password) {
                                          on_slot_wait_end(ended, password);
                                      });
    if (!char_hook_bound_) {
        Bind(wxEVT_CHAR_HOOK, &FearMultiplayerWindow::on_char_hook, this);
        char_hook_bound_ = true;
    }
    browser_->slot_wait().start(server, password);
}

void FearMultiplayerWindow::cancel_slot_wait() {
    browser_->slot_wait().cancel();
}

void FearMultiplayerWindow::poll_slot_wait_now() {
    browser_->slot_wait().poll_now();
}

void FearMultiplayerWindow::on_slot_wait_end(const SlotWait& ended, const std::string& password) {
    set_status(ended.end_text());
    if (ended.state() != SlotWaitState::slot_free) return;

    if (radio_sound) radio_sound->play();
    const ServerRecord& server = ended.server();
    const std::string name = server_name(server, ended.ip());
    if (show_notification) show_notification("Free slot", "A slot is free on " + name + ".");
    if (launch_game(ended.ip(), ended.port(), password))
        browser_->remember_joined(ended.ip(), ended.port(), server_name(server));
}

void FearMultiplayerWindow::on_char_hook(wxKeyEvent& event) {
    if (browser_->slot_wait().active() && event.GetKeyCode() == WXK_ESCAPE) {
        cancel_slot_wait();
        return;
    }
    event.Skip();
}

}  // namespace tarnwick::ui
