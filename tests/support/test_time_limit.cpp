/*
 * Ends the test program when a test runs past its deadline. GoogleTest's events set the deadline
 * and mark the test as running or over, while a watcher thread sleeps on a condition variable
 * until that state changes or the time is up. One mutex guards the state both sides use. The
 * listener must be installed before the tests run, as the program start event starts the watcher.
 */
#include "test_time_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick::test {
namespace {

using Clock = std::chrono::steady_clock;

class TimeLimit : public testing::EmptyTestEventListener {
  public:
    void OnTestProgramStart(const testing::UnitTest&) override {
        watcher_ = std::thread([this] { watch(); });
    }
    void OnTestStart(const testing::TestInfo& info) override {
        std::lock_guard lock(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        seconds_ = DEFAULT_TEST_SECONDS;
        deadline_ = Clock::now() + std::chrono::seconds(seconds_);
        running_ = true;
        changed_.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        // Joined after the lock is released, because the watcher needs the mutex to wake and see
        // stopping_.
        if (watcher_.joinable()) watcher_.join();
    }

    void allow(int seconds) {
        std::lock_guard lock(mutex_);
        seconds_ = seconds;
        // Counts from the call, not the test's start: allow(120) made 10 s in ends the test at 130
        // s.
        deadline_ = Clock::now() + std::chrono::seconds(seconds);
        changed_.notify_all();
    }

  private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            if (Clock::now() < deadline_) {
                // A wake proves nothing by itself: the loop checks again, so an ended test, a
                // moved deadline and a spurious wake are handled alike.
                changed_.wait_until(lock, deadline_);
                continue;
            }
            std::fprintf(stderr, "\n%s did not finish within its time limit of %d s; stopping.\n",
                         name_.c_str(), seconds_);
            std::fflush(stdout);
            std::fflush(stderr);
            // Leaves without running destructors or exit handlers, which could block on the hung
            // test. It need not flush stdio, hence the flushes above.
            std::_Exit(124);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread watcher_;
    std::string name_;
    Clock::time_point deadline_{};
    int seconds_ = DEFAULT_TEST_SECONDS;
    bool running_ = false;
    bool stopping_ = false;
};

TimeLimit* active = nullptr;

}  // namespace

void install_test_time_limit() {
    if (active) return;
    active = new TimeLimit;  // owned by GoogleTest's listener list from here on
    testing::UnitTest::GetInstance()->listeners().Append(active);
}

void allow_test_seconds(int seconds) {
    // Does nothing when no limit was installed.
    if (active) active->allow(seconds);
}

}  // namespace tarnwick::test
