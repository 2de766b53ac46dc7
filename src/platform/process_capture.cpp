#include "platform/process_capture.h"

#include "platform/platform.h"

namespace tarnwick::platform {

ProcessResult run_and_capture(const StartOptions& options, std::chrono::milliseconds limit) {
    return run_and_capture_reporting(options, limit, {});
}

}  // namespace tarnwick::platform
