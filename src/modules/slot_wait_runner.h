#pragma once
// Waiting for a free slot on a full server, for either window: the server is asked again every
// SLOT_WAIT_POLL on a worker (one question at a time) and the window hears of every step and of
// the end. The window owns the runner and says what a step and the end show.
#include <wx/event.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "modules/ui_async.h"
#include "services/game/slot_wait.h"

namespace tarnwick::ui {

using tarnwick::FullServerChoice;
// "Server Full" with "Wait for a free slot", "Join Anyway" and "Cancel".
FullServerChoice ask_full_server_dialog(wxWindow* parent, const ServerRecord& server);

class SlotWaitRunner {
  public:
    struct Hooks {
        // The status line while waiting, e.g. "Waiting for a slot (16/16, 1:05).".
        std::function<void(const std::string& text)> show_status;
        // The wait is over, however it ended (ended.state() says how); the password given at
        // the start comes back for the join.
        std::function<void(const SlotWait& ended, const std::string& password)> on_end;
    };

    // lifetime: the owner's, so that an answer coming back after the owner has gone is dropped.
    // Interface thread only.
    explicit SlotWaitRunner(const Lifetime& lifetime);
    ~SlotWaitRunner();
    SlotWaitRunner(const SlotWaitRunner&) = delete;
    SlotWaitRunner& operator=(const SlotWaitRunner&) = delete;

    Hooks hooks;

    // Starts waiting on server (a wait already running is cancelled first).
    void start(const ServerRecord& server, const std::string& password);
    void cancel();
    // Ends the wait without telling the window (it is closing).
    void drop();
    bool active() const { return wait_.has_value(); }
    // Asks the server now instead of at the next tick (tests).
    void poll_now() { poll(); }

  private:
    void poll();
    void apply(const std::optional<ServerRecord>& answer);
    void end();

    const Lifetime& lifetime_;
    // Its own event handler, so its ticks end with the runner.
    wxTimer timer_;
    std::optional<SlotWait> wait_;
    std::string password_;
    bool query_running_ = false;
};

}  // namespace tarnwick::ui
