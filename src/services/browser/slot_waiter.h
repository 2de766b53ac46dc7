#pragma once
// Waiting for a free slot on a full server, for either window and without one: the server is
// asked again every SLOT_WAIT_POLL (one question at a time) and the window hears of every step
// and of the end. Interface thread only: the pauses and questions run through the runner, their
// results come back through the dispatcher and are dropped once the waiter is gone or the wait
// they belong to has ended.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/core/async.h"
#include "services/discovery/server_record.h"
#include "services/game/slot_wait.h"

namespace tarnwick {

// After each status line of a wait: how the player stops it, the same in both windows.
inline constexpr std::string_view SLOT_WAIT_CANCEL_HINT = " Esc stops.";

class SlotWaiter {
  public:
    struct Hooks {
        // The status line while waiting, e.g. "Waiting for a slot (16/16, 1:05).".
        std::function<void(const std::string& text)> show_status;
        // The wait is over, however it ended (ended.state() says how); the password given at
        // the start comes back for the join.
        std::function<void(const SlotWait& ended, const std::string& password)> on_end;
    };
    // Asks one server (blocking; on a worker); none when it did not answer.
    using Query = std::function<std::optional<ServerRecord>(const std::string& ip, int port)>;

    SlotWaiter(Runner runner, Dispatcher post, Query query, Sleeper sleeper = real_sleeper());
    ~SlotWaiter();
    SlotWaiter(const SlotWaiter&) = delete;
    SlotWaiter& operator=(const SlotWaiter&) = delete;

    Hooks hooks;
    // A window's hooks, set once (later calls keep the first): its status line, which gets
    // SLOT_WAIT_CANCEL_HINT after each text, and its end of a wait.
    void hook_window(std::function<void(const std::string& text)> set_status,
                     decltype(Hooks::on_end) on_end);

    // Starts waiting on server (a wait already running is cancelled first).
    void start(const ServerRecord& server, const std::string& password);
    void cancel();
    // Ends the wait without telling the window (it is closing).
    void drop();
    bool active() const { return wait_.has_value(); }
    // Asks the server now instead of after the pause (tests).
    void poll_now() { poll(); }

  private:
    void schedule_tick();
    void poll();
    void apply(const std::optional<ServerRecord>& answer);
    void end();
    // Posts to the interface thread for the wait now running; a call is dropped there if this
    // waiter is gone or that wait has ended. Safe to copy to a worker.
    Dispatcher guarded_post() const;

    Runner runner_;
    Dispatcher post_;
    Query query_;
    Sleeper sleeper_;
    Lifetime lifetime_;
    std::optional<SlotWait> wait_;
    std::string password_;
    bool query_running_ = false;
    // Counts the waits, so that a pause or answer of an earlier one is told apart.
    std::uint64_t generation_ = 0;
};

}  // namespace tarnwick
