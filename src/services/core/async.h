#pragma once
// What services need to report back and to wait: a dispatcher that runs a call on the owner's
// thread, the liveness token that drops a call whose owner is gone, and a sleeper that tests can
// replace so retry logic runs at full speed.
#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick {

// Runs the given call on the owner's thread (the UI passes one built on CallAfter; tests pass a
// queue they drain). Calls posted by one thread run in posting order.
using Dispatcher = std::function<void(std::function<void()>)>;

// Runs work off the caller's thread. Services that start work of their own take one instead of
// starting threads: the interface passes one that starts a detached thread, tests one that runs
// the work inline or on a thread they join. May throw when the work cannot be started.
using Runner = std::function<void(std::function<void()>)>;

using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The one liveness token: owned by a window, dialog, controller or service and ended when the
// owner goes away or calls end(). Workers carry only watch()'s weak reference, which is checked
// on the owner's thread before a result is applied; it holds no toolkit object, so copies of it
// may be made and dropped on any thread. The token itself is created, ended and destroyed on the
// owner's thread only.
class Lifetime {
  public:
    Lifetime() : token_(std::make_shared<char>(0)) {}
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // Drops every result still on its way (the owner is closing).
    void end() { token_.reset(); }
    bool alive() const { return token_ != nullptr; }
    std::weak_ptr<const void> watch() const { return token_; }

  private:
    std::shared_ptr<char> token_;
};

// Posts through post; a posted call is dropped on the owner's thread once lifetime has ended.
// Safe to copy to a worker. An empty post gives a dispatcher that drops every call.
Dispatcher guarded(Dispatcher post, const Lifetime& lifetime);

// The real pause.
Sleeper real_sleeper();

// Work worth finishing before the program ends, such as the lobby logout sent at exit: it runs on
// a detached thread, so nothing waits for it, and the end of the program waits a bounded time for
// whatever of it still runs. Exceptions from work are swallowed.
void start_exit_work(std::function<void()> work);
// Waits until no exit work runs or limit has passed; true when none is left.
bool wait_for_exit_work(std::chrono::milliseconds limit);

}  // namespace tarnwick
