#pragma once
// The writer behind the log file (services/core/log.h).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "services/core/log.h"

namespace tarnwick {

// The file behind start_log_file: lines handed to add() are written in order, each with the UTC
// time in front, by one thread; add() never waits for the disk.
class LogFileWriter {
  public:
    // Lines beyond this many waiting are dropped (and counted) rather than held in memory.
    static constexpr std::size_t MAX_WAITING = 10000;

    LogFileWriter(const std::filesystem::path& file, std::uintmax_t cap = LOG_FILE_CAP);
    ~LogFileWriter();  // writes what is waiting, then stops
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    void add(std::string line);
    // True when every line added so far is written (or dropped at the cap) within limit.
    bool flush(std::chrono::milliseconds limit);
    // Why the file could not be opened; empty when it is in use.
    const std::string& error() const { return error_; }

  private:
    void run();

    std::FILE* file_ = nullptr;
    std::string error_;
    std::uintmax_t cap_;
    std::uintmax_t written_ = 0;
    bool capped_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> waiting_;
    std::size_t dropped_ = 0;
    std::uint64_t added_ = 0;
    std::uint64_t handled_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnwick
