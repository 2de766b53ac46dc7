// Waiting for a free slot on a full server from the themed window: the server is asked again
// every few seconds on a worker, and the join runs as soon as a player has left.
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_snapshot.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {
constexpr const char* CANCEL_HINT = " Esc stops.";
}

void FearMultiplayerWindow::start_slot_wait(const ServerRecord& server,
                                            const std::string& password) {
    if (slot_wait_) cancel_slot_wait();
    slot_wait_.emplace(server, SlotWait::Clock::now());
    slot_wait_password_ = password;
    if (!slot_wait_timer_) {
        slot_wait_timer_ = std::make_unique<wxTimer>(this);
        Bind(wxEVT_TIMER, &FearMultiplayerWindow::_on_slot_wait_timer, this,
             slot_wait_timer_->GetId());
    }
    if (!char_hook_bound_) {
        Bind(wxEVT_CHAR_HOOK, &FearMultiplayerWindow::_on_char_hook, this);
        char_hook_bound_ = true;
    }
    slot_wait_timer_->Start(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SLOT_WAIT_POLL).count()));
    log_line("Waiting for a free slot on " + slot_wait_->ip() + ":" +
             std::to_string(slot_wait_->port()) + ".");
    set_status(slot_wait_->status_text(SlotWait::Clock::now()) + CANCEL_HINT);
}

void FearMultiplayerWindow::cancel_slot_wait() {
    if (!slot_wait_) return;
    slot_wait_->cancel();
    _end_slot_wait();
}

void FearMultiplayerWindow::poll_slot_wait_now() {
    _poll_slot_wait();
}

void FearMultiplayerWindow::_on_slot_wait_timer(wxTimerEvent&) {
    _poll_slot_wait();
}

void FearMultiplayerWindow::_poll_slot_wait() {
    if (!slot_wait_) return;
    if (slot_wait_->on_tick(SlotWait::Clock::now()) != SlotWaitState::waiting) {
        _end_slot_wait();
        return;
    }
    // One question at a time: a slow answer is not asked over.
    if (slot_wait_query_running_) return;
    slot_wait_query_running_ = true;
    const std::string ip = slot_wait_->ip();
    const int port = slot_wait_->port();
    run_async([ip, port] { return query_gamespy2(ip, port); })
        .then_on_window(lifetime_, [this, ip, port](std::optional<ServerRecord> answer) {
            slot_wait_query_running_ = false;
            // The wait may have ended, or moved to another server, meanwhile.
            if (!slot_wait_ || slot_wait_->ip() != ip || slot_wait_->port() != port) return;
            _apply_slot_wait_answer(answer);
        });
}

void FearMultiplayerWindow::_apply_slot_wait_answer(const std::optional<ServerRecord>& answer) {
    const auto now = SlotWait::Clock::now();
    if (slot_wait_->on_answer(answer, now) == SlotWaitState::waiting) {
        set_status(slot_wait_->status_text(now) + CANCEL_HINT);
        return;
    }
    _end_slot_wait();
}

void FearMultiplayerWindow::_end_slot_wait() {
    if (slot_wait_timer_) slot_wait_timer_->Stop();
    SlotWait ended = std::move(*slot_wait_);
    slot_wait_.reset();
    const std::string password = std::move(slot_wait_password_);
    slot_wait_password_.clear();
    set_status(ended.end_text());
    log_line(ended.end_text());
    if (ended.state() != SlotWaitState::slot_free) return;

    if (radio_sound) radio_sound->play();
    const ServerRecord& server = ended.server();
    const std::string name = server.get_text("hostname", ended.ip());
    if (show_notification) show_notification("Free slot", "A slot is free on " + name + ".");
    if (launch_game(ended.ip(), ended.port(), password))
        remember_recent_server(*config_manager, {ended.ip(), ended.port(),
                                                 server.get_text("hostname"), unix_seconds_now()});
}

void FearMultiplayerWindow::_on_char_hook(wxKeyEvent& event) {
    if (slot_wait_ && event.GetKeyCode() == WXK_ESCAPE) {
        cancel_slot_wait();
        return;
    }
    event.Skip();
}

}  // namespace tarnwick::ui
