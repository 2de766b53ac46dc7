// The liveness token: a call posted while its owner lives is dropped when it reaches the owner's
// thread after the owner has gone, also when it was posted from another thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/core/async.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(LifetimeTest, CallsReachingTheOwnerAfterItEndedAreDropped) {
    test::ManualDispatcher queue;
    std::vector<int> ran;
    auto owner = std::make_unique<Lifetime>();
    Dispatcher post = guarded(queue.dispatcher(), *owner);
    post([&] { ran.push_back(1); });
    queue.drain();
    // Posted from a worker holding only the copy; it arrives once the owner is gone.
    std::thread([post] { post([] { FAIL() << "ran after its owner ended"; }); }).join();
    owner.reset();
    EXPECT_EQ(queue.drain(), 1);
    EXPECT_EQ(ran, std::vector<int>{1});

    Lifetime ended;
    ended.end();
    EXPECT_FALSE(ended.alive());
    guarded(queue.dispatcher(), ended)([&] { ran.push_back(2); });
    queue.drain();
    EXPECT_EQ(ran, std::vector<int>{1});
    // Without a way to post nothing is queued.
    guarded(Dispatcher{}, ended)([&] { ran.push_back(3); });
    EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
}  // namespace tarnwick
