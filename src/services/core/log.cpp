#include "services/core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "services/core/display_text.h"

namespace tarnwick {

void log_line(std::string_view text) {
    // One call, one line: outside text inside it cannot start lines of its own.
    const std::string line = display_line(text, DISPLAY_LOG_MAX_CHARS);
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace tarnwick
