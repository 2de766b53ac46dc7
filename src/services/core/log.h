#pragma once
// The log: plain lines on standard output, whole lines even from several threads, and once the
// program has started its log file, the same lines in `tarnwick.log` in the data folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnwick {

void log_line(std::string_view text);

inline constexpr const char* LOG_FILE_NAME = "tarnwick.log";
// Each run's file stops growing at about this size; the last run's is kept beside it with ".1".
inline constexpr std::uintmax_t LOG_FILE_CAP = 1024 * 1024;

// From now on every line (and those logged since the program started, as many as were kept) also
// goes to `file`, written by a thread of its own so that no caller waits for the disk. The
// previous run's file becomes file + ".1". Once only: later calls do nothing.
void start_log_file(const std::filesystem::path& file);
// Waits up to `limit` until the lines logged so far are in the file (before the process ends).
void flush_log_file(std::chrono::milliseconds limit);

}  // namespace tarnwick
