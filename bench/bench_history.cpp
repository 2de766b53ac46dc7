// The player-count history's file after a month of a 1,000-server community searched every
// 5 minutes (31 days written, so the pruning of the oldest day is part of it), through the
// store's own writer. Target: the file (with its write-ahead log) under 50 MB. Also prints how
// long one search's write and one server's view take.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/history/player_history.h"

using namespace tarnwick;
using namespace tarnwick::history;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SERVERS = 1000;
constexpr int DAYS = 31;
constexpr std::int64_t SEARCH_EVERY = 5 * 60;
constexpr double SIZE_TARGET_MB = 50;

std::uintmax_t size_of(const std::filesystem::path& file) {
    std::uintmax_t total = 0;
    for (const char* part : {"", "-wal", "-shm"}) {
        std::filesystem::path p = file;
        p += part;
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        if (!ec) total += size;
    }
    return total;
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarnwick-bench-history-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / HISTORY_FILE_NAME;
    const std::int64_t start = 1798977600 - DAYS * DAY_SECONDS;
    std::int64_t now = start;
    std::vector<std::string> addresses;
    for (int i = 0; i < SERVERS; ++i)
        addresses.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                            ":27888");

    double write_ms = 0;
    int searches = 0;
    {
        PlayerHistory history(file, [&now] { return now; });
        for (; now < start + DAYS * DAY_SECONDS; now += SEARCH_EVERY) {
            std::vector<ServerCount> counts;
            counts.reserve(SERVERS);
            // Busier in the evening; most servers often empty, a few big ones.
            const int hour = static_cast<int>((now % DAY_SECONDS) / 3600);
            for (int i = 0; i < SERVERS; ++i)
                counts.push_back({addresses[i], (i * 7 + hour * (i % 5)) % (i % 10 == 0 ? 33 : 9)});
            const auto t0 = Clock::now();
            history.record(std::move(counts), now);
            history.flush();
            write_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            ++searches;
        }
        const auto t0 = Clock::now();
        const HistoryView view = history.view(addresses[10], now, fixed_utc_offset(0));
        const double view_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("history: %d searches of %d servers over %d days\n", searches, SERVERS, DAYS);
        std::printf("history: one search written in %.1f ms on average\n", write_ms / searches);
        std::printf("history: one server's view read in %.1f ms (%zu counts in its day, \"%s\")\n",
                    view_ms, view.last_day.size(), view.text.c_str());
    }
    const double mb = static_cast<double>(size_of(file)) / (1024.0 * 1024.0);
    const bool pass = mb < SIZE_TARGET_MB;
    std::printf("history: file size %.1f MB (target < %.0f MB): %s\n", mb, SIZE_TARGET_MB,
                pass ? "PASS" : "FAIL");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return pass ? 0 : 1;
}
