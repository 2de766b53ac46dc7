#pragma once
// Window tests only: waiting while the interface thread's event loop keeps running.
#include <chrono>
#include <functional>

namespace tarnwick::test {

// Runs pending window events until predicate holds or limit passes; returns its last value.
bool pump_until(const std::function<bool()>& predicate,
                std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs window events for the given time (for layout and painting that has no end to wait on).
void pump_for(std::chrono::milliseconds duration);

}  // namespace tarnwick::test
