#include "services/core/log.h"

#include "services/core/log_file.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/display_text.h"

namespace tarnwick {

namespace {

// Lines logged before the log file starts, kept for it (the start-up's first lines).
constexpr std::size_t EARLY_LINES_KEPT = 200;

std::mutex g_log_mutex;
std::vector<std::string> g_early_lines;
// Never destroyed: lines may still be logged while the process ends.
LogFileWriter* g_log_file = nullptr;

std::string utc_stamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02dZ ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

}  // namespace

void log_line(std::string_view text) {
    // One call, one line: outside text inside it cannot start lines of its own.
    std::string line = display_line(text, DISPLAY_LOG_MAX_CHARS);
    std::lock_guard lock(g_log_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (g_log_file)
        g_log_file->add(std::move(line));
    else if (g_early_lines.size() < EARLY_LINES_KEPT)
        g_early_lines.push_back(std::move(line));
}

void start_log_file(const std::filesystem::path& file) {
    std::lock_guard lock(g_log_mutex);
    if (g_log_file) return;
    g_log_file = new LogFileWriter(file);
    if (!g_log_file->error().empty()) {
        const std::string message = "The log file is not kept: " + g_log_file->error();
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
    }
    for (std::string& line : g_early_lines) g_log_file->add(std::move(line));
    g_early_lines.clear();
    g_early_lines.shrink_to_fit();
}

void flush_log_file(std::chrono::milliseconds limit) {
    LogFileWriter* writer;
    {
        std::lock_guard lock(g_log_mutex);
        writer = g_log_file;
    }
    if (writer) writer->flush(limit);
}

LogFileWriter::LogFileWriter(const std::filesystem::path& file, std::uintmax_t cap) : cap_(cap) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path previous = file;
    previous += ".1";
    if (std::filesystem::exists(file, ec)) {
        std::filesystem::remove(previous, ec);
        std::filesystem::rename(file, previous, ec);
    }
    file_ = platform::open_file_for_write(file);
    if (!file_) {
        error_ = "cannot write " + platform::path_to_utf8(file);
        return;
    }
    thread_ = std::thread([this] { run(); });
}

LogFileWriter::~LogFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (file_) std::fclose(file_);
}

void LogFileWriter::add(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (!file_) return;
        ++added_;
        if (waiting_.size() >= MAX_WAITING) {
            ++dropped_;
            ++handled_;
            return;
        }
        waiting_.push_back(utc_stamp() + line);
    }
    wake_.notify_one();
}

bool LogFileWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = added_;
    return done_.wait_for(lock, limit, [&] { return handled_ >= target || !thread_.joinable(); });
}

void LogFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty() && stopping_) return;
        std::deque<std::string> lines;
        lines.swap(waiting_);
        std::size_t dropped = dropped_;
        dropped_ = 0;
        lock.unlock();
        std::string text;
        if (dropped)
            text += utc_stamp() + "(" + std::to_string(dropped) +
                    " lines left out: they came faster than the disk took them)\n";
        for (const std::string& line : lines) text += line + "\n";
        if (!capped_) {
            if (written_ + text.size() > cap_) {
                text = utc_stamp() +
                       "The log is full; later lines of this run go only to "
                       "standard output.\n";
                capped_ = true;
            }
            std::fwrite(text.data(), 1, text.size(), file_);
            std::fflush(file_);
            written_ += text.size();
        }
        lock.lock();
        handled_ += lines.size();
        done_.notify_all();
    }
}

}  // namespace tarnwick
