/*
 * Runs a list of checks in turn on a runner's thread and reports each one as log lines and row
 * updates. start() gives its pass a new generation number, and run_pass() holds pass_mutex_ for
 * its whole length while comparing its own number with the latest. generation_, stopped_ and
 * threads_ share state_mutex_, and state_changed_ cuts a waiting pass short when it is overtaken
 * or stopped. The free functions turn results and messages into the text that the log shows.
 */
#include "services/diagnostics/diagnostic_passes.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "services/core/log.h"

namespace tarnwick {

std::string stamp_log_line(std::string_view message) {
    static std::mutex localtime_mutex;  // std::localtime shares one buffer
    const std::time_t now = std::time(nullptr);
    // This text stays when std::localtime returns null. The buffer needs 9 bytes for HH:MM:SS and
    // its terminator.
    char clock[16] = "??:??:??";
    {
        // strftime has to run under the lock too, because parts points into the shared buffer.
        std::lock_guard lock(localtime_mutex);
        if (const std::tm* parts = std::localtime(&now))
            std::strftime(clock, sizeof clock, "%H:%M:%S", parts);
    }
    std::string line = "[";
    line += clock;
    line += "] ";
    line += message;
    return line;
}

LogSink stamped_log_sink(Dispatcher dispatch, std::function<void(const std::string&)> append) {
    // The stamp is made before dispatch, so a line queued for two seconds still shows when it was
    // logged. Each task carries its own copy of append and so does not depend on the sink staying
    // alive.
    return [dispatch = std::move(dispatch), append = std::move(append)](std::string message) {
        if (!dispatch) return;
        dispatch([append, text = stamp_log_line(message)] {
            if (append) append(text);
        });
    };
}

std::string diagnostic_status(const OpResult& result) {
    return result.success ? DIAGNOSTIC_SUCCESS : DIAGNOSTIC_ERROR;
}

std::string diagnostic_result_line(const std::string& name, const OpResult& result) {
    std::string status = diagnostic_status(result);
    // std::toupper is undefined for negative values, hence the unsigned char parameter.
    std::transform(status.begin(), status.end(), status.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "Result " + name + ": " + status + " - " + result.message;
}

std::shared_ptr<DiagnosticPasses> DiagnosticPasses::create(std::vector<DiagnosticCheck> checks,
                                                           LogSink log, Dispatcher dispatch,
                                                           DiagnosticRowUpdate on_row,
                                                           Runner runner, Timing timing) {
    // The constructor is private, which rules out std::make_shared. A shared_ptr has to own the
    // object before start() can call shared_from_this().
    return std::shared_ptr<DiagnosticPasses>(
        new DiagnosticPasses(std::move(checks), std::move(log), std::move(dispatch),
                             std::move(on_row), std::move(runner), timing));
}

DiagnosticPasses::DiagnosticPasses(std::vector<DiagnosticCheck> checks, LogSink log,
                                   Dispatcher dispatch, DiagnosticRowUpdate on_row, Runner runner,
                                   Timing timing)
    : checks_(std::move(checks)),
      log_(std::move(log)),
      dispatch_(std::move(dispatch)),
      on_row_(std::move(on_row)),
      runner_(std::move(runner)),
      timing_(timing) {}

void DiagnosticPasses::start() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_mutex_);
        if (stopped_) return;
        // If pass 1 is running, this makes the latest number 2, and current(1) is false from then
        // on. The thread count rises under the same lock, so threads() includes the pass before
        // the runner has begun it.
        generation = ++generation_;
        ++threads_;
    }
    // The running pass, if any, sees that it has been overtaken.
    state_changed_.notify_all();
    try {
        if (!runner_) throw std::runtime_error("no runner");
        runner_([self = shared_from_this(), generation] {
            self->run_pass(generation);
            {
                std::lock_guard lock(self->state_mutex_);
                --self->threads_;
            }
            self->state_changed_.notify_all();
        });
    } catch (const std::exception& e) {
        log_line(std::string("Could not start a diagnostics pass: ") + e.what());
        std::lock_guard lock(state_mutex_);
        // The callback that normally lowers the count was not handed over, so it is lowered here.
        // The generation stays raised, and an earlier pass still ends after its current check.
        --threads_;
    }
}

void DiagnosticPasses::stop() {
    {
        std::lock_guard lock(state_mutex_);
        // Never reset, so a stopped object cannot be started again. stop() does not wait: a check
        // may still be running when it returns.
        stopped_ = true;
    }
    state_changed_.notify_all();
}

int DiagnosticPasses::threads() const {
    std::lock_guard lock(state_mutex_);
    return threads_;
}

bool DiagnosticPasses::current(std::uint64_t generation) const {
    std::lock_guard lock(state_mutex_);
    return !stopped_ && generation == generation_;
}

bool DiagnosticPasses::pause(std::uint64_t generation, std::chrono::milliseconds pause) {
    std::unique_lock lock(state_mutex_);
    // wait_for returns the value of the predicate, so the negation gives true only when the full
    // time went by. A pass that is already overtaken returns at once.
    return !state_changed_.wait_for(lock, pause,
                                    [&] { return stopped_ || generation != generation_; });
}

void DiagnosticPasses::log(std::string line) const {
    if (!log_) return;
    try {
        log_(std::move(line));
    } catch (...) {
        // A log that cannot take a line must not end the pass.
    }
}

void DiagnosticPasses::post_row(std::size_t index, std::string status, std::string message) const {
    if (!dispatch_ || !on_row_) return;
    // Everything is captured by value because the task may run after this object is gone.
    dispatch_([on_row = on_row_, index, status = std::move(status), message = std::move(message)] {
        on_row(index, status, message);
    });
}

void DiagnosticPasses::check_once(std::size_t index) {
    const DiagnosticCheck& check = checks_[index];
    post_row(index, DIAGNOSTIC_RUNNING, "Checking...");
    log("Running check: " + check.name);
    // Filled inside the handlers and reported after them, so both kinds of exception share the
    // same report.
    std::string failure;
    try {
        // An entry without a function counts as a failed check and does not throw.
        const OpResult result = check.run ? check.run() : OpResult{false, "No check"};
        log(diagnostic_result_line(check.name, result));
        post_row(index, diagnostic_status(result), result.message);
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    const std::string message = "Exception: " + failure;
    log("EXCEPTION in " + check.name + ": " + message);
    // No stack trace is available here; the description is what the failure said.
    log("Failure details: the check \"" + check.name +
        "\" ended with an error instead of a "
        "result: " +
        failure);
    post_row(index, DIAGNOSTIC_ERROR, message);
}

void DiagnosticPasses::run_pass(std::uint64_t generation) {
    try {
        // One pass at a time: an overtaken pass releases this after its current check.
        std::lock_guard turn(pass_mutex_);
        // The wait comes after the turn is taken. A pass that was overtaken while it queued for
        // pass_mutex_ leaves here without running a check.
        if (!pause(generation, timing_.start_delay)) return;
        for (std::size_t index = 0; index < checks_.size(); ++index) {
            if (!current(generation)) return;
            check_once(index);
            // The return value is not needed, since current() decides before the next check.
            pause(generation, timing_.check_pause);
        }
        log("--- DIAGNOSTICS COMPLETE ---");
    } catch (const std::exception& e) {
        log_line(std::string("Diagnostics pass failed: ") + e.what());
    }
}

}  // namespace tarnwick
