#pragma once
// What services need to report back and to wait: a dispatcher that runs a call on the owner's
// thread, and a sleeper that tests can replace so retry logic runs at full speed.
#include <chrono>
#include <functional>

namespace tarnwick {

// Runs the given call on the owner's thread (the UI passes one built on CallAfter; tests pass a
// queue they drain). Calls posted by one thread run in posting order.
using Dispatcher = std::function<void(std::function<void()>)>;

// Runs work off the caller's thread. Services that start work of their own take one instead of
// starting threads: the interface passes one that starts a detached thread, tests one that runs
// the work inline or on a thread they join. May throw when the work cannot be started.
using Runner = std::function<void(std::function<void()>)>;

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The real pause.
Sleeper real_sleeper();

// Work worth finishing before the program ends, such as the lobby logout sent at exit: it runs on
// a detached thread, so nothing waits for it, and the end of the program waits a bounded time for
// whatever of it still runs. Exceptions from work are swallowed.
void start_exit_work(std::function<void()> work);
// Waits until no exit work runs or limit has passed; true when none is left.
bool wait_for_exit_work(std::chrono::milliseconds limit);

}  // namespace tarnwick
