/*
 * A wait runs as a chain of one-shot worker jobs: start() queues a pause, the pause's result runs
 * poll() back on the interface thread, and that step queues the next pause. poll() may also send a
 * question, whose answer reaches apply(). wait_ says whether a wait runs, and generation_ tells
 * its results from those of earlier waits, so whatever starts or finishes a wait must raise it. A
 * finished wait leaves through end(), which calls on_end, while drop() leaves without a word.
 */
#include "services/browser/slot_waiter.h"

#include <chrono>
#include <exception>
#include <utility>

#include "services/core/log.h"

namespace tarnwick {

SlotWaiter::SlotWaiter(Runner runner, Dispatcher post, Query query, Sleeper sleeper)
    : runner_(std::move(runner)),
      post_(std::move(post)),
      query_(std::move(query)),
      sleeper_(std::move(sleeper)) {}

SlotWaiter::~SlotWaiter() {
    lifetime_.end();
}

// The number is taken when this is called, so start() raises generation_ before it queues
// anything. For example, wait 1 is replaced: end() raises the number to 2, start() to 3, and a
// late pause still holding 1 is dropped.
Dispatcher SlotWaiter::guarded_post() const {
    // The token is checked first, on the interface thread, where the waiter is destroyed: only
    // then is self safe to read.
    return [post = guarded(post_, lifetime_), self = this,
            generation = generation_](std::function<void()> call) {
        post([self, generation, call = std::move(call)] {
            if (generation != self->generation_ || !self->wait_) return;
            call();
        });
    };
}

void SlotWaiter::hook_window(std::function<void(const std::string& text)> set_status,
                             decltype(Hooks::on_end) on_end) {
    if (hooks.on_end) return;
    hooks.show_status = [set_status = std::move(set_status)](const std::string& text) {
        set_status(text + std::string(SLOT_WAIT_CANCEL_HINT));
    };
    hooks.on_end = std::move(on_end);
}

void SlotWaiter::start(const ServerRecord& server, const std::string& password) {
    if (wait_) cancel();
    ++generation_;
    wait_.emplace(server, SlotWait::Clock::now());
    password_ = password;
    // The previous wait's answer is dropped by its number and can no longer clear this flag; left
    // set, it would keep the new wait from ever asking.
    query_running_ = false;
    log_line("Waiting for a free slot on " + wait_->ip() + ":" + std::to_string(wait_->port()) +
             ".");
    if (hooks.show_status) hooks.show_status(wait_->status_text(SlotWait::Clock::now()));
    schedule_tick();
}

void SlotWaiter::cancel() {
    if (!wait_) return;
    wait_->cancel();
    end();
}

void SlotWaiter::drop() {
    ++generation_;
    wait_.reset();
    password_.clear();
}

void SlotWaiter::schedule_tick() {
    if (!runner_) return;
    try {
        // The worker uses only its copies of the sleeper and the post; this is carried along and
        // first touched inside the posted call, on the interface thread.
        runner_([sleeper = sleeper_, post = guarded_post(), this] {
            if (sleeper)
                sleeper(std::chrono::duration_cast<std::chrono::milliseconds>(SLOT_WAIT_POLL));
            // Runs only while this waiter and its wait live.
            post([this] {
                poll();
                // poll() may have ended the wait. The next pause does not depend on the answer, so
                // time keeps being checked while a server is slow.
                if (wait_) schedule_tick();
            });
        });
    } catch (const std::exception& e) {
        log_line(std::string("Cannot go on waiting for a slot: ") + e.what());
    }
}

void SlotWaiter::poll() {
    if (!wait_) return;
    if (wait_->on_tick(SlotWait::Clock::now()) != SlotWaitState::waiting) {
        end();
        return;
    }
    // One question at a time: a slow answer is not asked over.
    if (query_running_ || !runner_ || !query_) return;
    query_running_ = true;
    try {
        runner_(
            [query = query_, ip = wait_->ip(), port = wait_->port(), post = guarded_post(), this] {
                std::optional<ServerRecord> answer;
                // A failed question counts as no answer, so the post below still happens and
                // query_running_ is cleared.
                try {
                    answer = query(ip, port);
                } catch (const std::exception& e) {
                    log_line(std::string("Slot wait question failed: ") + e.what());
                }
                post([this, answer = std::move(answer)] {
                    query_running_ = false;
                    apply(answer);
                });
            });
    } catch (const std::exception& e) {
        // The question never left, so the flag is taken back and the next tick may ask again.
        query_running_ = false;
        log_line(std::string("Cannot ask the server for a slot: ") + e.what());
    }
}

void SlotWaiter::apply(const std::optional<ServerRecord>& answer) {
    const auto now = SlotWait::Clock::now();
    if (wait_->on_answer(answer, now) == SlotWaitState::waiting) {
        if (hooks.show_status) hooks.show_status(wait_->status_text(now));
        return;
    }
    end();
}

// Needs a running wait. The wait and its password are moved out and the members cleared before
// on_end runs, so the hook finds active() false and can start another wait without this one being
// cancelled again or overwriting it.
void SlotWaiter::end() {
    ++generation_;
    SlotWait ended = std::move(*wait_);
    wait_.reset();
    std::string password = std::move(password_);
    password_.clear();
    log_line(ended.end_text());
    if (hooks.on_end) hooks.on_end(ended, password);
}

}  // namespace tarnwick
