#pragma once
// What services need to report back and to wait: a dispatcher that runs a call on the owner's
// thread, and a sleeper that tests can replace so retry logic runs at full speed.
#include <chrono>
#include <functional>

namespace tarnwick {

// Runs the given call on the owner's thread (the UI passes one built on CallAfter; tests pass a
// queue they drain). Calls posted by one thread run in posting order.
using Dispatcher = std::function<void(std::function<void()>)>;

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The real pause.
Sleeper real_sleeper();

}  // namespace tarnwick
