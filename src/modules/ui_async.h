#pragma once
// The one way windows run work in the background and apply its result: the result is handed to
// the interface thread through CallAfter and dropped when the window is gone by then.
#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include "services/core/async.h"

namespace tarnwick::ui {

// A dispatcher that runs calls on the interface thread while window lives.
inline Dispatcher window_dispatcher(wxWindow* window) {
    wxWeakRef<wxWindow> ref(window);
    return [ref](std::function<void()> call) {
        if (!wxTheApp) return;
        wxTheApp->CallAfter([ref, call = std::move(call)] {
            if (ref) call();
        });
    };
}

// run_async(work).then_on_window(window, apply): work runs on a detached thread and never
// touches widgets; apply runs on the interface thread with its result, only if window lives.
template <typename Work>
class AsyncTask {
  public:
    explicit AsyncTask(Work work) : work_(std::move(work)) {}

    template <typename Apply>
    void then_on_window(wxWindow* window, Apply apply) {
        auto dispatch = window_dispatcher(window);
        std::thread([work = std::move(work_), apply = std::move(apply), dispatch]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                dispatch([apply = std::move(apply)]() mutable { apply(); });
            } else {
                auto result = work();
                dispatch([apply = std::move(apply), result = std::move(result)]() mutable {
                    apply(std::move(result));
                });
            }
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
