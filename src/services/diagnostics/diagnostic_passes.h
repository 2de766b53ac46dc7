#pragma once
// Passes over the diagnostics list, each run through the runner (off the caller's thread): a
// short wait, then every check in order with a row update before and after it and a pause
// between checks.
//
// Passes never run side by side (Test Execution must not start the game twice): a new pass
// stops the one still running after its current check and begins only when that one has ended.
// stop() (the dialog is closing) skips the remaining checks of a running pass.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "services/core/async.h"
#include "services/core/result.h"
#include "services/diagnostics/diagnostic_checks.h"

namespace tarnwick {

// A pass waits this long before its first check, and this long after every check.
inline constexpr std::chrono::milliseconds PASS_START_DELAY{500};
inline constexpr std::chrono::milliseconds PASS_CHECK_PAUSE{200};

inline constexpr const char* DIAGNOSTIC_PENDING = "pending";
inline constexpr const char* DIAGNOSTIC_RUNNING = "running";
inline constexpr const char* DIAGNOSTIC_SUCCESS = "success";
inline constexpr const char* DIAGNOSTIC_ERROR = "error";

// One check of a pass: its name for the log and the operation.
struct DiagnosticCheck {
    std::string name;
    std::function<OpResult()> run;
};

// A row's new state: (index in the list, status, message). Runs through the dispatcher.
using DiagnosticRowUpdate =
    std::function<void(std::size_t index, const std::string& status, const std::string& message)>;

// "[HH:MM:SS] message", with the local time of the moment of the call.
std::string stamp_log_line(std::string_view message);

// A log sink that may be called from any thread: stamps each message at once and hands the
// stamped text to append through dispatch.
LogSink stamped_log_sink(Dispatcher dispatch, std::function<void(const std::string&)> append);

// The row status of a finished check, and its log line ("Result <name>: SUCCESS - <message>").
std::string diagnostic_status(const OpResult& result);
std::string diagnostic_result_line(const std::string& name, const OpResult& result);

class DiagnosticPasses : public std::enable_shared_from_this<DiagnosticPasses> {
  public:
    struct Timing {
        std::chrono::milliseconds start_delay = PASS_START_DELAY;
        std::chrono::milliseconds check_pause = PASS_CHECK_PAUSE;
    };

    // checks keep alive whatever they use; running passes keep this object alive. log is
    // called where the runner runs a pass; on_row is handed to dispatch. Passes wait for each
    // other, so the runner must not run them on the caller's thread.
    static std::shared_ptr<DiagnosticPasses> create(std::vector<DiagnosticCheck> checks,
                                                    LogSink log, Dispatcher dispatch,
                                                    DiagnosticRowUpdate on_row, Runner runner,
                                                    Timing timing);
    static std::shared_ptr<DiagnosticPasses> create(std::vector<DiagnosticCheck> checks,
                                                    LogSink log, Dispatcher dispatch,
                                                    DiagnosticRowUpdate on_row, Runner runner) {
        return create(std::move(checks), std::move(log), std::move(dispatch), std::move(on_row),
                      std::move(runner), Timing{});
    }

    DiagnosticPasses(const DiagnosticPasses&) = delete;
    DiagnosticPasses& operator=(const DiagnosticPasses&) = delete;

    // Starts a new pass (see above). Does nothing after stop().
    void start();
    // The running pass ends after its current check; no pass starts any more.
    void stop();
    // Passes that have not ended yet (running or waiting for their turn).
    int threads() const;

  private:
    DiagnosticPasses(std::vector<DiagnosticCheck> checks, LogSink log, Dispatcher dispatch,
                     DiagnosticRowUpdate on_row, Runner runner, Timing timing);
    void run_pass(std::uint64_t generation);
    void check_once(std::size_t index);
    // Waits for pause unless the pass is overtaken or stopped; false when it was.
    bool pause(std::uint64_t generation, std::chrono::milliseconds pause);
    bool current(std::uint64_t generation) const;
    void log(std::string line) const;
    void post_row(std::size_t index, std::string status, std::string message) const;

    const std::vector<DiagnosticCheck> checks_;
    const LogSink log_;
    const Dispatcher dispatch_;
    const DiagnosticRowUpdate on_row_;
    const Runner runner_;
    const Timing timing_;

    std::mutex pass_mutex_;  // held by the one pass that runs
    mutable std::mutex state_mutex_;
    std::condition_variable state_changed_;
    std::uint64_t generation_ = 0;
    bool stopped_ = false;
    int threads_ = 0;
};

}  // namespace tarnwick
