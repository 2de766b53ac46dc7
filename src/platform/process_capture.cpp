#include "platform/process_capture.h"

#include "platform/capture_output.h"
#include "platform/platform.h"

namespace tarnwick::platform {

std::unique_ptr<Process> start_process(const StartOptions& options, std::string& error) {
    try {
        return start_native_process(options, error);
    } catch (const std::exception& e) {
        error = std::string("cannot start process: ") + e.what();
        return nullptr;
    }
}

ProcessResult run_and_capture(const StartOptions& options, std::chrono::milliseconds limit) {
    return run_and_capture_reporting(options, limit, {});
}

}  // namespace tarnwick::platform
