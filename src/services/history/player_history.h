#pragma once
// Every search's player counts, per server, kept for 30 days in an SQLite file in the data
// folder. One writer thread of its own does every write, so a search's caller never waits for
// the disk; reads are for background work, never the interface thread.
//
// The file stays small: a server's day is one row of 288 bytes (one per five-minute slot, 255 for
// none), keyed by the server's number and the day (a table without row ids). A damaged file is
// moved aside and started afresh; a file that cannot be used (locked, unwritable) turns the
// history off for this run with a log line. Nothing else of the program depends on it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/history/history_rules.h"

struct sqlite3;

namespace tarnwick::history {

inline constexpr const char* HISTORY_FILE_NAME = "player_history.sqlite";
// A damaged file is kept under this name beside it (the previous one replaced).
inline constexpr const char* DAMAGED_SUFFIX = ".damaged";
// Searches waiting for the writer; more are dropped (the disk is stuck) rather than kept.
inline constexpr std::size_t MAX_QUEUED_SEARCHES = 16;
// How long a write waits for another program holding the file.
inline constexpr int BUSY_WAIT_MS = 2000;
// Pruned at start and then at most this often.
inline constexpr std::int64_t PRUNE_EVERY_SECONDS = DAY_SECONDS;
// A count above this is kept as this (one byte per slot).
inline constexpr int MAX_KEPT_PLAYERS = 254;

struct ServerCount {
    std::string address;  // "ip:port"
    int players = 0;
};

class PlayerHistory {
  public:
    using Clock = std::function<std::int64_t()>;

    // Opens (or creates) file on the writer thread; now gives unix seconds.
    explicit PlayerHistory(std::filesystem::path file, Clock now = {});
    // Writes what is queued, then ends the writer.
    ~PlayerHistory();
    PlayerHistory(const PlayerHistory&) = delete;
    PlayerHistory& operator=(const PlayerHistory&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Queues one search's counts, taken at when (unix seconds). Any thread; never waits for the
    // disk. False when dropped (the queue is full or the history is off).
    bool record(std::vector<ServerCount> counts, std::int64_t when);
    // Waits until everything queued so far is written (or the history is off).
    void flush();
    // Deletes what is older than KEEP_SECONDS before now (the writer does this by itself at start
    // and once a day); waits for it.
    void prune(std::int64_t now);

    // The server's samples in [from, to], oldest first. Empty while the file is not open.
    std::vector<Sample> samples(const std::string& address, std::int64_t from,
                                std::int64_t to) const;
    // The view a window shows of the server at now.
    HistoryView view(const std::string& address, std::int64_t now, const UtcOffset& offset) const;

    // False once the file could not be used; the writer then drops everything.
    bool usable() const;
    // Bumped after each write; a window reads again when it changed.
    std::uint64_t version() const;

  private:
    struct Job {
        std::vector<ServerCount> counts;
        std::int64_t when = 0;
        bool prune_only = false;
        std::uint64_t ticket = 0;
    };

    void run();
    void open_file();
    bool open_once(std::string& failure, bool& damaged);
    void close_file();
    // The reason to turn the history off, if the write showed one.
    std::optional<std::string> write(const Job& job);
    void prune_locked(std::int64_t now);
    void turn_off(const std::string& why);
    std::int64_t now() const;

    std::filesystem::path file_;
    Clock clock_;

    mutable std::mutex db_mutex_;  // the connection: the writer and readers take turns
    sqlite3* db_ = nullptr;
    std::int64_t last_prune_ = 0;
    // Server numbers by address, as the writer looked them up.
    std::unordered_map<std::string, std::int64_t> ids_;

    mutable std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    bool off_ = false;
    std::uint64_t next_ticket_ = 1;
    std::uint64_t done_ticket_ = 0;
    std::uint64_t version_ = 0;

    std::thread writer_;
};

// The history of the data folder's file, shared by every window of this run.
std::shared_ptr<PlayerHistory> shared_player_history(const std::filesystem::path& data_folder);

}  // namespace tarnwick::history
