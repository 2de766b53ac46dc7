#pragma once
// Runs a call that may block for long (a name lookup waiting on a DNS server) on a helper thread
// and waits for it only until a deadline. A call still running then is left to finish on its
// own: its thread is detached and shares nothing with the caller but a reference-counted slot
// for the result, so it delays neither the caller nor the end of the process. work must own
// what it uses (capture by value).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tarnwick::platform {

// work's result, or none when the deadline passed first or work threw. Throws std::system_error
// when no thread can be started.
template <typename Work>
auto call_with_deadline(Work work, std::chrono::steady_clock::time_point deadline)
    -> std::optional<decltype(work())> {
    using Result = decltype(work());
    struct Slot {
        std::mutex mutex;
        std::condition_variable finished_cv;
        bool finished = false;
        std::optional<Result> result;
    };
    auto slot = std::make_shared<Slot>();
    std::thread([slot, work = std::move(work)]() mutable {
        std::optional<Result> result;
        try {
            result.emplace(work());
        } catch (...) {
        }
        std::lock_guard lock(slot->mutex);
        slot->result = std::move(result);
        slot->finished = true;
        slot->finished_cv.notify_all();
    }).detach();

    std::unique_lock lock(slot->mutex);
    slot->finished_cv.wait_until(lock, deadline, [&slot] { return slot->finished; });
    std::optional<Result> result = std::move(slot->result);
    return result;
}

}  // namespace tarnwick::platform
