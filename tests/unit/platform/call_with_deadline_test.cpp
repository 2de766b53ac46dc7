// A blocking call given up at its deadline: the caller goes on, the call finishes on its own.
#include "platform/call_with_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CallWithDeadline, ResultArrivesBeforeTheDeadline) {
    auto result = call_with_deadline([] { return std::string("answer"); }, Clock::now() + 10s);
    EXPECT_EQ(result, "answer");
}

TEST(CallWithDeadline, BlockedCallIsGivenUpAtTheDeadlineAndEndsOnItsOwn) {
    // The blocked call outlives call_with_deadline, so it shares ownership of what it touches;
    // references to locals of this test could dangle.
    auto release = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_future<void> released = release->get_future().share();

    const auto started = Clock::now();
    auto result = call_with_deadline(
        [released, ended] {
            released.wait();
            ended->store(true);
            return 1;
        },
        started + 100ms);
    const auto waited = Clock::now() - started;
    // The call's later result of 1 goes nowhere, since the caller has already been given none.
    EXPECT_EQ(result, std::nullopt);
    EXPECT_GE(waited, 100ms);
    // The call is released further down, so waiting for it to end would hang here. The wide bound
    // just allows for a busy machine.
    EXPECT_LT(waited, 5s) << "waited for the blocked call";

    release->set_value();
    EXPECT_TRUE(test::wait_for([&ended] { return ended->load(); }));
}

TEST(CallWithDeadline, CallThatThrowsGivesNoneWithoutWaitingForTheDeadline) {
    // The deadline is 30 seconds away and the check allows 10, so passing means the exception
    // itself ended the wait.
    const auto started = Clock::now();
    auto result = call_with_deadline([]() -> int { throw std::runtime_error("lookup failed"); },
                                     started + 30s);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace
}  // namespace tarnwick::platform
