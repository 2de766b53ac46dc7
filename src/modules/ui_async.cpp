#include "modules/ui_async.h"

#include <wx/app.h>

#include <mutex>

#include "services/core/log.h"

namespace tarnwick::ui {

namespace {
// Guards the application object against being used by a worker while it is destroyed.
std::mutex posting_mutex;
bool posting_shut_down = false;
}  // namespace

void post_to_interface(std::function<void()> call) {
    {
        std::lock_guard lock(posting_mutex);
        if (!posting_shut_down && wxTheApp) {
            wxTheApp->CallAfter([call = std::move(call)] { call(); });
            return;
        }
    }
    // Not delivered: the call is destroyed here, outside the lock.
}

void shut_down_interface_posting() {
    std::lock_guard lock(posting_mutex);
    posting_shut_down = true;
}

Dispatcher window_dispatcher(const Lifetime& lifetime) {
    return guarded([](std::function<void()> call) { post_to_interface(std::move(call)); },
                   lifetime);
}

Runner background_runner() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

std::string failure_text(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

void log_background_failure(const std::string& text) {
    log_line("Background work failed: " + text);
}

}  // namespace tarnwick::ui
