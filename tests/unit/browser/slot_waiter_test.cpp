// The wait for a free slot without a window: pauses and questions go through the runner, what
// they bring back through the dispatcher, and nothing of an ended wait or a gone waiter counts.
#include "services/browser/slot_waiter.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

ServerRecord server(int players) {
    ServerRecord r;
    r.set("ip", "127.0.0.1");
    r.set("port", 27888);
    r.set("hostname", "Busy");
    r.set("numplayers", players);
    r.set("maxplayers", 16);
    return r;
}

class SlotWaiterTest : public ::testing::Test {
  protected:
    // Runs the oldest piece of work handed to the runner, then what it posted.
    void step() {
        ASSERT_FALSE(work_.empty());
        auto next = std::move(work_.front());
        work_.pop_front();
        next();
        dispatcher_.drain();
    }

    std::unique_ptr<SlotWaiter> make_waiter() {
        auto waiter = std::make_unique<SlotWaiter>(
            [this](std::function<void()> work) { work_.push_back(std::move(work)); },
            dispatcher_.dispatcher(),
            [this](const std::string&, int) {
                ++questions_;
                return answer_;
            },
            sleeper_.sleeper());
        waiter->hooks.show_status = [this](const std::string& text) { statuses_.push_back(text); };
        waiter->hooks.on_end = [this](const SlotWait& ended, const std::string& password) {
            ends_.emplace_back(ended.state(), password);
        };
        return waiter;
    }

    std::deque<std::function<void()>> work_;
    test::ManualDispatcher dispatcher_;
    test::RecordingSleeper sleeper_;
    std::optional<ServerRecord> answer_ = server(16);
    int questions_ = 0;
    std::vector<std::string> statuses_;
    std::vector<std::pair<SlotWaitState, std::string>> ends_;
};

TEST_F(SlotWaiterTest, AsksAfterEachPauseAndJoinsWhenASlotIsFree) {
    auto waiter = make_waiter();
    waiter->start(server(16), "pw");
    EXPECT_EQ(statuses_.size(), 1u);
    step();  // the pause, then the tick: a question and the next pause
    EXPECT_EQ(sleeper_.pauses.size(), 1u);
    ASSERT_EQ(work_.size(), 2u);
    waiter->poll_now();  // a question is on its way: no second one
    EXPECT_EQ(work_.size(), 2u);
    step();  // the answer: still full
    EXPECT_EQ(questions_, 1);
    EXPECT_EQ(statuses_.size(), 2u);
    EXPECT_TRUE(waiter->active());

    answer_ = server(15);
    step();  // the pause: the next question
    step();  // a slot is free
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0], std::make_pair(SlotWaitState::slot_free, std::string("pw")));
    EXPECT_FALSE(waiter->active());
    // The pause still queued belongs to an ended wait.
    while (!work_.empty()) step();
    EXPECT_EQ(ends_.size(), 1u);
    EXPECT_EQ(questions_, 2);
}

TEST_F(SlotWaiterTest, AnswersOfAnEndedWaitOrAGoneWaiterAreDropped) {
    auto waiter = make_waiter();
    waiter->start(server(16), "first");
    waiter->poll_now();  // a question on its way
    waiter->cancel();
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].first, SlotWaitState::cancelled);

    answer_ = server(0);
    waiter->start(server(16), "second");
    while (work_.size() > 1) step();  // the first wait's pause and question
    EXPECT_EQ(ends_.size(), 1u);      // the free answer was the first wait's
    EXPECT_TRUE(waiter->active());

    waiter->drop();
    waiter->start(server(16), "third");
    waiter->poll_now();
    waiter.reset();
    while (!work_.empty()) step();
    EXPECT_EQ(ends_.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
