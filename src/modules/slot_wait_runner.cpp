/*
 * Runs one wait for a free slot at a time. A timer calls poll, which lets the SlotWait check the
 * time and then queries the server in the background; apply feeds the answer back. As long as the
 * state stays waiting the status is refreshed, and any other state goes through end, which reports
 * the result through hooks.on_end. A wait must be present before apply or end is called.
 */
#include "modules/slot_wait_runner.h"

#include <wx/msgdlg.h>

#include "services/core/log.h"
#include "services/discovery/gamespy2.h"

namespace tarnwick::ui {

FullServerChoice ask_full_server_dialog(wxWindow* parent, const ServerRecord& server) {
    wxMessageDialog dialog(parent, wxString::FromUTF8(full_server_question(server)),
                           "Server Full", wxYES_NO | wxCANCEL | wxICON_QUESTION);
    dialog.SetYesNoCancelLabels("Wait for a free slot", "Join Anyway", "Cancel");
    switch (dialog.ShowModal()) {
        case wxID_YES:
            return FullServerChoice::wait;
        case wxID_NO:
            return FullServerChoice::join_anyway;
        default:
            return FullServerChoice::cancel;
    }
}

SlotWaitRunner::SlotWaitRunner(const Lifetime& lifetime) : lifetime_(lifetime) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { poll(); });
}

SlotWaitRunner::~SlotWaitRunner() {
    timer_.Stop();
}

void SlotWaitRunner::start(const ServerRecord& server, const std::string& password) {
    // The earlier wait ends in full, on_end included, before the new one is stored.
    if (wait_) cancel();
    wait_.emplace(server, SlotWait::Clock::now());
    password_ = password;
    timer_.Start(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SLOT_WAIT_POLL).count()));
    log_line("Waiting for a free slot on " + wait_->ip() + ":" + std::to_string(wait_->port()) +
             ".");
    if (hooks.show_status) hooks.show_status(wait_->status_text(SlotWait::Clock::now()));
}

void SlotWaitRunner::cancel() {
    if (!wait_) return;
    wait_->cancel();
    end();
}

// Ends the wait silently: no log line and no hook. A query still under way finds no wait when it
// returns.
void SlotWaitRunner::drop() {
    timer_.Stop();
    wait_.reset();
    password_.clear();
}

void SlotWaitRunner::poll() {
    if (!wait_) return;
    // Time is checked before the query guard, so a wait can end even while an answer is
    // outstanding.
    if (wait_->on_tick(SlotWait::Clock::now()) != SlotWaitState::waiting) {
        end();
        return;
    }
    // One question at a time: a slow answer is not asked over.
    if (query_running_) return;
    query_running_ = true;
    const std::string ip = wait_->ip();
    const int port = wait_->port();
    run_async([ip, port] { return query_gamespy2(ip, port); })
        .then_on_window(
            lifetime_,
            [this, ip, port](std::optional<ServerRecord> answer) {
                query_running_ = false;
                // The wait may have ended, or moved to another server, meanwhile.
                if (!wait_ || wait_->ip() != ip || wait_->port() != port) return;
                apply(answer);
            },
            [this](const std::string&) { query_running_ = false; });
}

void SlotWaitRunner::apply(const std::optional<ServerRecord>& answer) {
    const auto now = SlotWait::Clock::now();
    if (wait_->on_answer(answer, now) == SlotWaitState::waiting) {
        if (hooks.show_status) hooks.show_status(wait_->status_text(now));
        return;
    }
    end();
}

void SlotWaitRunner::end() {
    timer_.Stop();
    // Everything is moved out and reset before the hook runs, so a hook that starts a new wait
    // finds the runner idle and its wait is not wiped afterwards.
    SlotWait ended = std::move(*wait_);
    wait_.reset();
    std::string password = std::move(password_);
    password_.clear();
    log_line(ended.end_text());
    if (hooks.on_end) hooks.on_end(ended, password);
}

}  // namespace tarnwick::ui
