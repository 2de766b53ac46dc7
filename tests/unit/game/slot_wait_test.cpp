/*
 * Takes a wait for a slot on a full server through its ends: a slot comes free, the server falls
 * silent, the wait lasts too long, or it is cancelled. Answers and ticks are handed in with their
 * time, counted from t0, so half an hour passes without any real waiting. Once a wait has ended,
 * it keeps that state.
 */
#include "services/game/slot_wait.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = SlotWait::Clock;

ServerRecord counts(int players, int max) {
    ServerRecord r;
    r.set("ip", "127.0.0.5");
    r.set("port", 27888);
    r.set("hostname", "Packed");
    r.set("numplayers", players);
    r.set("maxplayers", max);
    r.set("ping", "40");
    return r;
}

TEST(SlotWait, EndsWhenAPlayerLeaves) {
    const Clock::time_point t0{};
    SlotWait wait(counts(16, 16), t0);
    EXPECT_EQ(wait.on_answer(counts(16, 16), t0 + 5s), SlotWaitState::waiting);
    // The clock runs from the start of the wait, not from the last answer at 5 seconds: 65 seconds
    // read as 1:05.
    EXPECT_EQ(wait.status_text(t0 + 65s), "Waiting for a slot (16/16, 1:05).");
    EXPECT_EQ(wait.on_answer(counts(15, 16), t0 + 70s), SlotWaitState::slot_free);
    EXPECT_EQ(wait.server().get_int("numplayers"), 15);
    EXPECT_EQ(wait.ip(), "127.0.0.5");
    EXPECT_EQ(wait.port(), 27888);
    EXPECT_EQ(wait.end_text(), "A slot is free on Packed, joining...");
    ServerRecord long_name = counts(15, 16);
    long_name.set("hostname", "A Very Long Server Name That Goes On");
    // The name is cut to its first 21 characters and three dots, 24 in all.
    SlotWait other(long_name, t0);
    other.on_answer(long_name, t0 + 5s);
    EXPECT_EQ(other.end_text(), "A slot is free on A Very Long Server Na..., joining...");
    // Over is over: later answers and cancels change nothing.
    wait.cancel();
    EXPECT_EQ(wait.on_answer(counts(16, 16), t0 + 75s), SlotWaitState::slot_free);
}

TEST(SlotWait, GivesUpAfterAMinuteOfSilenceOrHalfAnHour) {
    const Clock::time_point t0{};
    SlotWait silent(counts(16, 16), t0);
    // Silence is counted from the start if no answer ever came: 55 seconds still wait, and exactly
    // 60 end it.
    EXPECT_EQ(silent.on_answer(std::nullopt, t0 + 55s), SlotWaitState::waiting);
    EXPECT_EQ(silent.on_answer(std::nullopt, t0 + 60s), SlotWaitState::server_gone);
    EXPECT_EQ(silent.end_text(), "Stopped waiting: no answer for a minute.");

    SlotWait answering(counts(16, 16), t0);
    // An answer every 5 seconds, the last at 29:55, keeps the silence limit away, so only the
    // total time can end this wait. It does so at exactly 30 minutes, on a tick without an answer.
    for (auto t = 5s; t < 30min; t += 5s)
        ASSERT_EQ(answering.on_answer(counts(16, 16), t0 + t), SlotWaitState::waiting);
    EXPECT_EQ(answering.on_tick(t0 + 30min), SlotWaitState::timed_out);
    EXPECT_EQ(answering.end_text(), "Stopped waiting for a slot after 30 minutes.");

    SlotWait cancelled(counts(16, 16), t0);
    cancelled.cancel();
    EXPECT_EQ(cancelled.state(), SlotWaitState::cancelled);
    EXPECT_EQ(cancelled.end_text(), "Stopped waiting for a slot.");
}

TEST(SlotWait, FullMeansAnsweredWithNoSlotLeft) {
    EXPECT_TRUE(is_full(counts(16, 16)));
    EXPECT_TRUE(is_full(counts(17, 16)));
    EXPECT_FALSE(is_full(counts(15, 16)));
    EXPECT_FALSE(is_full(counts(0, 0)));  // takes nobody: not a waiting matter
    ServerRecord offline = counts(16, 16);
    offline.set("ping", std::string(OFFLINE_PING));
    EXPECT_FALSE(is_full(offline));
    // With 0 of 0 a server is neither full nor free, so one check cannot stand in for the opposite
    // of the other.
    EXPECT_FALSE(has_free_slot(counts(0, 0)));
}

}  // namespace
}  // namespace tarnwick
