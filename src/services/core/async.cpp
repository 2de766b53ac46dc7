/*
 * Helpers for work that crosses threads: calls dropped once their owner is gone, a real sleep, and
 * detached threads that are counted so that wait_for_exit_work can wait, up to a limit, for the
 * count to reach zero.
 */
#include "services/core/async.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnwick {

Dispatcher guarded(Dispatcher post, const Lifetime& lifetime) {
    return [post = std::move(post), alive = lifetime.watch()](std::function<void()> call) {
        if (!post) return;
        post([alive, call = std::move(call)] {
            // Tested when the call runs, not when it is posted, so an owner that ended in between
            // is noticed.
            if (!alive.expired()) call();
        });
    };
}

Sleeper real_sleeper() {
    return [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

namespace {

struct ExitWork {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

// Never destroyed: detached threads may still use it while static objects are torn down.
ExitWork& exit_work() {
    static ExitWork* work = new ExitWork;
    return *work;
}

}  // namespace

void start_exit_work(std::function<void()> work) {
    ExitWork& state = exit_work();
    {
        std::lock_guard lock(state.mutex);
        // Counted before the thread starts, so a wait that follows at once cannot miss it.
        ++state.running;
    }
    std::thread([work = std::move(work), &state] {
        try {
            // An exception leaving a thread would terminate the program.
            work();
        } catch (...) {
        }
        std::lock_guard lock(state.mutex);
        --state.running;
        state.done.notify_all();
    }).detach();
}

bool wait_for_exit_work(std::chrono::milliseconds limit) {
    ExitWork& state = exit_work();
    std::unique_lock lock(state.mutex);
    return state.done.wait_for(lock, limit, [&] { return state.running == 0; });
}

}  // namespace tarnwick
