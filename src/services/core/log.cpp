/*
 * Writes the text, its newline and the flush under one mutex, so lines from several threads cannot
 * mix.
 */
#include "services/core/log.h"

#include <cstdio>
#include <mutex>

namespace tarnwick {

void log_line(std::string_view text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace tarnwick
