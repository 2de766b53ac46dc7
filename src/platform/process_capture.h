#pragma once
// run_and_capture for callers that report the start as it happens (the diagnostics log).
#include <chrono>
#include <functional>

#include "platform/platform.h"

namespace tarnwick::platform {

// As run_and_capture; on_started, when set, is called with the process id as soon as the process
// runs, before the wait.
ProcessResult run_and_capture_reporting(const StartOptions& options,
                                        std::chrono::milliseconds limit,
                                        const std::function<void(unsigned long pid)>& on_started);

}  // namespace tarnwick::platform
