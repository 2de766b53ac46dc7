// Passes over the diagnostics list: order of row updates and log lines, failures turned into
// rows, and one pass at a time when a new pass starts or the dialog closes mid-pass.
#include "services/diagnostics/diagnostic_passes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// What the passes told the rows and the log, in order.
class Recorder {
  public:
    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // threads that log through it. The lock is there because passes call it from their own threads
    // while the test may be reading.
    LogSink log() {
        return [this](std::string line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        };
    }
    // Joins the three arguments into one string, such as "1 error Exception: disk on fire", so
    // that a test can compare content and order in one go.
    DiagnosticRowUpdate rows() {
        return [this](std::size_t index, const std::string& status, const std::string& message) {
            std::lock_guard lock(mutex_);
            rows_.push_back(std::to_string(index) + " " + status + " " + message);
        };
    }
    // Hands out a copy made under the lock, so the caller can walk through it even if a pass is
    // still appending.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> row_updates() {
        std::lock_guard lock(mutex_);
        return rows_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> rows_;
};

// Checks that note when they run, never overlap unnoticed, and can be held at a gate.
class CheckBench {
  public:
    // The name, result and gate choice are copied into the check, but the bench is held by pointer
    // and has to outlive the pass threads. The mutex is not held between enter and leave, so two
    // checks running at once would really overlap and be counted instead of being forced into
    // turns by the bench itself.
    DiagnosticCheck check(std::string name, OpResult result, bool gated = false) {
        return {name, [this, name, result, gated] {
                    enter(name);
                    if (gated) wait_at_gate();
                    leave(name);
                    return result;
                }};
    }
    // The gate stays open once opened: a gated check that runs later, as in a second pass, goes
    // straight through.
    void open_gate() {
        {
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        changed_.notify_all();
    }
    // True once a gated check has begun and is waiting, which gives tests a definite moment inside
    // a check at which to start or stop passes.
    bool holding() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int most_at_once() {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    void enter(const std::string& name) {
        std::lock_guard lock(mutex_);
        events_.push_back("begin " + name);
        // Raises the active count first and then keeps the highest seen, so a result of 1 proves
        // that no two checks overlapped.
        most_ = std::max(most_, ++active_);
    }
    void leave(const std::string& name) {
        std::lock_guard lock(mutex_);
        events_.push_back("end " + name);
        --active_;
    }
    void wait_at_gate() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // Waiting releases the mutex, so other checks can still enter and the test can query the
        // bench. The condition also covers a gate opened before the wait began, when no
        // notification would come.
        changed_.wait(lock, [this] { return gate_open_; });
        --waiting_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    int active_ = 0;
    int most_ = 0;
    int waiting_ = 0;
    bool gate_open_ = false;
};

// No delays, so the tests that use this need not wait for real time to pass.
const DiagnosticPasses::Timing QUICK{0ms, 0ms};

TEST(DiagnosticPasses, APassReportsEveryCheckInOrderAndTurnsFailuresIntoErrorRows) {
    Recorder record;
    test::ManualDispatcher dispatcher;
    std::vector<DiagnosticCheck> checks{
        {"Alpha",
         [] {
             return OpResult{true, "Fine"};
         }},
        {"Beta", []() -> OpResult { throw std::runtime_error("disk on fire"); }},
        {"Gamma",
         [] {
             return OpResult{false, "Broken"};
         }},
    };
    test::JoinedThreads threads;  // joined before what the passes report into goes
    auto passes = DiagnosticPasses::create(checks, record.log(), dispatcher.dispatcher(),
                                           record.rows(), threads.runner(), QUICK);
    passes->start();
    // The passes end although nothing has been drained yet: row updates are queued on the
    // dispatcher and the pass does not wait for them to run.
    ASSERT_TRUE(test::wait_for([&] { return passes->threads() == 0; }));
    EXPECT_TRUE(record.row_updates().empty()) << "rows change only on the dispatcher's thread";
    dispatcher.drain();

    EXPECT_EQ(record.row_updates(), (std::vector<std::string>{
                                        "0 running Checking...",
                                        "0 success Fine",
                                        "1 running Checking...",
                                        "1 error Exception: disk on fire",
                                        "2 running Checking...",
                                        "2 error Broken",
                                    }));
    const std::vector<std::string> lines = record.lines();
    // Eight lines: two for Alpha, three for Beta because an exception adds its description, two
    // for Gamma and the closing line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Running check: Alpha");
    EXPECT_EQ(lines[1], "Result Alpha: SUCCESS - Fine");
    EXPECT_EQ(lines[2], "Running check: Beta");
    EXPECT_EQ(lines[3], "EXCEPTION in Beta: Exception: disk on fire");
    EXPECT_NE(lines[4].find("disk on fire"), std::string::npos) << "the failure's description";
    EXPECT_EQ(lines[5], "Running check: Gamma");
    EXPECT_EQ(lines[6], "Result Gamma: ERROR - Broken");
    EXPECT_EQ(lines[7], "--- DIAGNOSTICS COMPLETE ---");
}

TEST(DiagnosticPasses, ANewPassWaitsForTheCurrentCheckAndTheOldPassStopsThere) {
    Recorder record;
    test::ManualDispatcher dispatcher;
    CheckBench bench;
    test::JoinedThreads threads;  // joined before what the passes report into goes
    auto passes = DiagnosticPasses::create(
        {bench.check("game", {true, "ok"}, /*gated=*/true), bench.check("after", {true, "ok"})},
        record.log(), dispatcher.dispatcher(), record.rows(), threads.runner(), QUICK);

    passes->start();
    // The first pass must be inside its check before the next ones start, or it could be
    // superseded before running anything and the expected events would differ.
    ASSERT_TRUE(test::wait_for([&] { return bench.holding(); }));
    // Two more fixes pressed while the first pass is inside its first check.
    passes->start();
    passes->start();
    // One thread is held at the gate and two more wait for their turn.
    EXPECT_EQ(passes->threads(), 3);
    bench.open_gate();
    ASSERT_TRUE(test::wait_for([&] { return passes->threads() == 0; }));

    EXPECT_EQ(bench.most_at_once(), 1);
    // The first pass ends after its current check; of the two waiting, only the newest runs.
    EXPECT_EQ(bench.events(), (std::vector<std::string>{"begin game", "end game", "begin game",
                                                        "end game", "begin after", "end after"}));
    // The comparison adds 1 for a match. Only the pass that runs to its end writes the closing
    // line, so the superseded ones must not raise the count.
    int complete = 0;
    for (const std::string& line : record.lines())
        complete += line == "--- DIAGNOSTICS COMPLETE ---";
    EXPECT_EQ(complete, 1);
}

TEST(DiagnosticPasses, StoppingSkipsTheRemainingChecksAndStartsNothingMore) {
    Recorder record;
    test::ManualDispatcher dispatcher;
    CheckBench bench;
    test::JoinedThreads threads;  // joined before what the passes report into goes
    auto passes = DiagnosticPasses::create(
        {bench.check("connectivity", {false, "Failed: MOTD"}, /*gated=*/true),
         bench.check("game", {true, "Launch Successful"})},
        record.log(), dispatcher.dispatcher(), record.rows(), threads.runner(), QUICK);

    passes->start();
    ASSERT_TRUE(test::wait_for([&] { return bench.holding(); }));
    // The stop comes before the gate opens. In the other order the pass could reach the second
    // check before hearing of it.
    passes->stop();
    bench.open_gate();
    ASSERT_TRUE(test::wait_for([&] { return passes->threads() == 0; }));
    passes->start();
    // Stopping is final: a later start creates no thread.
    EXPECT_EQ(passes->threads(), 0);

    EXPECT_EQ(bench.events(), (std::vector<std::string>{"begin connectivity", "end connectivity"}));
    for (const std::string& line : record.lines()) EXPECT_NE(line, "--- DIAGNOSTICS COMPLETE ---");
}

TEST(DiagnosticPasses, StoppingDuringTheStartDelayEndsThePassAtOnce) {
    Recorder record;
    test::ManualDispatcher dispatcher;
    CheckBench bench;
    test::JoinedThreads threads;  // joined before what the passes report into goes
    auto passes = DiagnosticPasses::create({bench.check("game", {true, "ok"})}, record.log(),
                                           dispatcher.dispatcher(), record.rows(), threads.runner(),
                                           {10s, 0ms});
    // The start delay is 10 seconds but the wait below allows 2, so the test passes only if
    // stopping interrupts the delay instead of letting it run out.
    passes->start();
    passes->stop();
    ASSERT_TRUE(test::wait_for([&] { return passes->threads() == 0; }, 2s));
    EXPECT_TRUE(bench.events().empty());
}

TEST(DiagnosticLog, LinesCarryTheLocalTimeAndReachTheLogThroughTheDispatcher) {
    EXPECT_TRUE(std::regex_match(stamp_log_line("Player Name: Wraith"),
                                 std::regex(R"(\[\d\d:\d\d:\d\d\] Player Name: Wraith)")));

    test::ManualDispatcher dispatcher;
    std::vector<std::string> appended;
    // The sink only queues; the text reaches the callback, with its time stamp, when the
    // dispatcher is drained. That is why the list is still empty after both calls.
    LogSink sink = stamped_log_sink(dispatcher.dispatcher(),
                                    [&](const std::string& text) { appended.push_back(text); });
    sink("one");
    sink("two");
    EXPECT_TRUE(appended.empty());
    dispatcher.drain();
    ASSERT_EQ(appended.size(), 2u);
    // Only the ending is compared, since the time in front changes from run to run.
    EXPECT_TRUE(appended[0].ends_with("] one"));
    EXPECT_TRUE(appended[1].ends_with("] two"));
}

}  // namespace
}  // namespace tarnwick
