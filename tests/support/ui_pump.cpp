#include "ui_pump.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include "test_support.h"

namespace tarnwick::test {

namespace {

void run_pending_events() {
#ifdef __WXMSW__
    // Under Wine a timer's WM_TIMER comes only to a message taken off the queue, which Yield
    // never does (it peeks first): take one, the way the main loop does.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    loop.DispatchTimeout(0);
#endif
    wxTheApp->Yield(true);
}

}  // namespace

bool pump_until(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    return wait_for(
        [&] {
            run_pending_events();
            return predicate();
        },
        limit);
}

void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

}  // namespace tarnwick::test
