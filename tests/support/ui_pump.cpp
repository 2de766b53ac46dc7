#include "ui_pump.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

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

bool bring_to_front(wxTopLevelWindow* window) {
    window->Raise();
    return pump_until(
        [&] {
#ifdef __WXMSW__
            const HWND handle = window->GetHWND();
            if (::GetForegroundWindow() != handle) {
                ::SetForegroundWindow(handle);
                return false;
            }
#endif
            return window->IsShownOnScreen();
        },
        std::chrono::seconds(10));
}

}  // namespace tarnwick::test
