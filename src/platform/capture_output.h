#pragma once
// What starting and capturing a process share on every system: start_process over each system's
// own start, and run_and_capture's reading of both outputs, on threads of their own while the
// process runs and briefly after it ends, over each system's pipe ends and reader.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace tarnwick::platform {

// This system's start_process, which may throw: start_process turns an exception into error.
std::unique_ptr<Process> start_native_process(const StartOptions& options, std::string& error);

}  // namespace tarnwick::platform

namespace tarnwick::platform::capture {

// Captured output beyond this is read and dropped, so a chatty child never blocks on the pipe.
inline constexpr std::size_t LIMIT = 1024 * 1024;
// After the child ends, how long its output pipe may stay open (held by its own children).
inline constexpr std::chrono::milliseconds DRAIN_LIMIT{500};

// Reads one pipe end into out (up to LIMIT) until its end, or, once draining is set, until the
// steady clock passes drain_deadline (its count since the clock's epoch).
template <typename End>
using Reader = void (*)(End end, std::string& out, const std::atomic<bool>& draining,
                        const std::atomic<std::int64_t>& drain_deadline);

// Waits up to limit for process (then ends it by force) while both outputs are read; sets
// result's timed_out, exit_code, output and error_output.
template <typename End>
void wait_reading(Process& process, Reader<End> read, End out, End err,
                  std::chrono::milliseconds limit, ProcessResult& result) {
    std::string output, error_output;
    std::atomic<bool> draining{false};
    std::atomic<std::int64_t> drain_deadline{0};
    std::thread out_reader(read, out, std::ref(output), std::cref(draining),
                           std::cref(drain_deadline));
    std::thread error_reader(read, err, std::ref(error_output), std::cref(draining),
                             std::cref(drain_deadline));
    if (!process.wait_for(limit)) {
        result.timed_out = true;
        process.terminate();
    }
    result.exit_code = process.exit_code().value_or(-1);
    drain_deadline = (std::chrono::steady_clock::now() + DRAIN_LIMIT).time_since_epoch().count();
    draining = true;
    out_reader.join();
    error_reader.join();
    result.output = std::move(output);
    result.error_output = std::move(error_output);
}

}  // namespace tarnwick::platform::capture
