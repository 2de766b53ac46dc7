#pragma once
// The one way windows, dialogs and controllers run work in the background and apply its result
// on the interface thread.
//
// wx's weak references register themselves in the window without a lock, so nothing here ever
// holds one: the owner keeps a Lifetime (services/core/async.h, the token services use too) and
// workers carry only its weak reference, checked on the interface thread before a result is
// applied.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "services/core/async.h"

namespace tarnwick::ui {

// Queues call for the interface thread (any thread may call this). Dropped once the interface
// has shut down.
void post_to_interface(std::function<void()> call);

// Called on the interface thread before the application object goes away: later posts are
// dropped instead of reaching a destroyed application.
void shut_down_interface_posting();

// A dispatcher whose calls run on the interface thread while the owner of lifetime still lives.
Dispatcher window_dispatcher(const Lifetime& lifetime);

// Runs call on the interface thread after the event being handled, unless the owner of lifetime
// is gone by then: the one way a window puts off work of its own.
inline void later_on_window(const Lifetime& lifetime, std::function<void()> call) {
    window_dispatcher(lifetime)(std::move(call));
}

// The interface's runner for services that start work of their own: each piece of work on a
// short-lived detached thread.
Runner background_runner();

// The text of an exception that escaped background work, and its log line.
std::string failure_text(std::exception_ptr failure);
void log_background_failure(const std::string& text);

// run_async(work).then_on_window(lifetime, apply[, on_failure]): work runs on a detached thread
// and never touches widgets; apply runs on the interface thread with its result while the owner
// lives. Work that throws is logged and reported to on_failure (same rule) instead.
template <typename Work>
class AsyncTask {
  public:
    explicit AsyncTask(Work work) : work_(std::move(work)) {}

    template <typename Apply>
    void then_on_window(const Lifetime& lifetime, Apply apply) {
        then_on_window(lifetime, std::move(apply), [](const std::string&) {});
    }

    template <typename Apply, typename Fail>
    void then_on_window(const Lifetime& lifetime, Apply apply, Fail on_failure) {
        Dispatcher dispatch = window_dispatcher(lifetime);
        std::thread([work = std::move(work_), apply = std::move(apply),
                     on_failure = std::move(on_failure), dispatch = std::move(dispatch)]() mutable {
            std::exception_ptr failure;
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                    work();
                    dispatch([apply = std::move(apply)]() mutable { apply(); });
                } else {
                    auto result = work();
                    dispatch([apply = std::move(apply), result = std::move(result)]() mutable {
                        apply(std::move(result));
                    });
                }
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            std::string text = failure_text(failure);
            log_background_failure(text);
            dispatch([on_failure = std::move(on_failure), text = std::move(text)]() mutable {
                on_failure(text);
            });
        }).detach();
    }

  private:
    Work work_;
};

template <typename Work>
AsyncTask<Work> run_async(Work work) {
    return AsyncTask<Work>(std::move(work));
}

}  // namespace tarnwick::ui
