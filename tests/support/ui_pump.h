#pragma once
// Window tests only: waiting while the interface thread's event loop keeps running.
#include <chrono>
#include <functional>

class wxTopLevelWindow;

namespace tarnwick::test {

// Runs pending window events until predicate holds or limit passes; returns its last value.
bool pump_until(const std::function<bool()>& predicate,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs window events for the given time (for layout and painting that has no end to wait on).
void pump_for(std::chrono::milliseconds duration);

// Raises window and waits until it is on screen and, on Windows, the foreground window: typed
// keys go to the foreground window, which a window shown earlier may have lost (to a game a
// test started, say).
bool bring_to_front(wxTopLevelWindow* window);

}  // namespace tarnwick::test
