/*
 * Keeps each server's player counts in an SQLite file, one blob per server and day with one byte
 * per time slot. record() and prune() queue jobs with rising tickets; run(), on the writer thread,
 * opens the file, then takes one job at a time and raises done_ticket_, which flush() and prune()
 * wait for. samples() reads through the same connection as the writer. db_mutex_ guards the
 * connection and queue_mutex_ the queue, the tickets and the flags; no path holds both at once. A
 * fatal error ends in turn_off(), which closes the connection, empties the queue and wakes the
 * waiters.
 */
#include "services/history/player_history.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "services/core/log.h"

namespace tarnwick::history {
namespace {

// One above MAX_KEPT_PLAYERS (254), so a clamped count can never be read back as an empty slot.
constexpr unsigned char NO_SAMPLE = 255;
// Must match the user_version that open_once() writes with the tables; raise the two together.
constexpr int SCHEMA_VERSION = 1;

// Rounds down where plain division rounds toward zero, so a time before 1970 falls in the earlier
// day and its offset within that day stays non-negative. For a = -1 and b = 86400, q is 0, the
// remainder is -1 and the signs differ, so the result is -1. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

std::int64_t system_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void log_history(const std::string& text) {
    log_line("Player-count history: " + text);
}

// One prepared statement; finalized when it goes.
class Statement {
  public:
    // A failed prepare does not throw: it leaves the code in rc_, so callers test ok() before they
    // bind or step.
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    int error() const { return rc_; }
    // Parameters count from 1, to match ?1 in the SQL; returning the statement lets binds be
    // chained.
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may change
        // or go before step().
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind_blob(int index, const std::string& bytes) {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() {
        // Kept as well as returned, so error() reports the latest step and not only the prepare.
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    // Needed before a statement that has been stepped is bound again for the next server; clearing
    // the bindings keeps the last server's values from carrying over.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Columns count from 0, unlike parameters, and hold a value only after step() gave SQLITE_ROW.
    std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string column_blob(int i) const {
        // The pointer is fetched before the size, the order SQLite advises, and the bytes are
        // copied because the pointer ends with the next step or reset. SQLite gives null for a
        // zero-length blob too, which becomes an empty string.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        const int size = sqlite3_column_bytes(stmt_, i);
        return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }
    std::string column_text(int i) const {
        const auto* data = sqlite3_column_text(stmt_, i);
        return data ? reinterpret_cast<const char*>(data) : "";
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

bool is_damage(int rc) {
    // Extended result codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267,
    // and 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
bool is_busy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Joins the general text for rc with the connection's own message when that says more. The message
// belongs to the connection's latest call, so ask before making another one.
std::string describe(sqlite3* db, int rc) {
    std::string text = sqlite3_errstr(rc);
    if (db) {
        const char* message = sqlite3_errmsg(db);
        if (message && text != message) text += std::string(" (") + message + ")";
    }
    return text;
}

// A fixed statement without outside text.
int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string empty_day() {
    return std::string(SLOTS_PER_DAY, static_cast<char>(NO_SAMPLE));
}

}  // namespace

PlayerHistory::PlayerHistory(std::filesystem::path file, Clock now)
    : file_(std::move(file)), clock_(std::move(now)) {
    // The open is ticket 1: flush() waits for it too.
    next_ticket_ = 2;
    // Started last, because run() begins at once on the other thread and reads the members set
    // above.
    writer_ = std::thread([this] { run(); });
}

PlayerHistory::~PlayerHistory() {
    {
        // Set under the lock so that the writer cannot test the flag, miss the notice and then
        // sleep on.
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_changed_.notify_all();
    // The writer still works off the queued jobs before it returns. Only after the join is the
    // connection free to close.
    if (writer_.joinable()) writer_.join();
    close_file();
}

std::int64_t PlayerHistory::now() const {
    return clock_ ? clock_() : system_now();
}

bool PlayerHistory::record(std::vector<ServerCount> counts, std::int64_t when) {
    {
        std::lock_guard lock(queue_mutex_);
        if (off_ || stopping_) return false;
        std::size_t waiting = 0;
        // Prune jobs do not count against the limit, nor does the job being written, which has
        // already left the queue. With 16 searches waiting, the next one is refused.
        for (const Job& job : queue_)
            if (!job.prune_only) ++waiting;
        if (waiting >= MAX_QUEUED_SEARCHES) {
            log_history("a search's counts were dropped: the file is not keeping up.");
            return false;
        }
        // The ticket is drawn under the same lock as the push, so queue order is ticket order; the
        // waits on done_ticket_ rely on that.
        queue_.push_back(Job{std::move(counts), when, false, next_ticket_++});
    }
    queue_changed_.notify_all();
    return true;
}

void PlayerHistory::flush() {
    std::unique_lock lock(queue_mutex_);
    // The last ticket handed out, so jobs queued later are not waited for. On a fresh object
    // next_ticket_ is 2 and this is 1: only the opening is awaited.
    const std::uint64_t wanted = next_ticket_ - 1;
    // off_ must end the wait too: turn_off() clears the queue, and the tickets dropped there would
    // not be reached.
    queue_changed_.wait(lock, [&] { return off_ || done_ticket_ >= wanted; });
}

// Returns once the writer has dealt with the job, even if the deletion failed and was only logged.
// Not for the writer thread, which would wait for itself.
void PlayerHistory::prune(std::int64_t when) {
    std::unique_lock lock(queue_mutex_);
    if (off_ || stopping_) return;
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(Job{{}, when, true, ticket});
    queue_changed_.notify_all();
    queue_changed_.wait(lock, [&] { return off_ || done_ticket_ >= ticket; });
}

// Also true while the file is still being opened; after flush() the outcome of the opening is
// known.
bool PlayerHistory::usable() const {
    std::lock_guard lock(queue_mutex_);
    return !off_;
}

std::uint64_t PlayerHistory::version() const {
    std::lock_guard lock(queue_mutex_);
    return version_;
}

// Takes both mutexes, one after the other, so the caller must hold neither. This is why write()
// hands its reason back instead of calling here.
void PlayerHistory::turn_off(const std::string& why) {
    log_history(why + " The program goes on without it.");
    {
        std::lock_guard lock(db_mutex_);
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    std::lock_guard lock(queue_mutex_);
    off_ = true;
    queue_.clear();
    queue_changed_.notify_all();
}

void PlayerHistory::run() {
    open_file();
    {
        std::lock_guard lock(queue_mutex_);
        // Ticket 1 is done even when the opening failed, so a flush() from before that does not
        // hang.
        done_ticket_ = std::max<std::uint64_t>(done_ticket_, 1);
        ++version_;
    }
    queue_changed_.notify_all();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(queue_mutex_);
            queue_changed_.wait(lock, [&] { return stopping_ || off_ || !queue_.empty(); });
            // stopping_ alone does not end the loop: while jobs remain they are still written, and
            // the thread leaves when the queue is empty.
            if (queue_.empty() || off_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        std::optional<std::string> fatal;
        {
            std::lock_guard lock(db_mutex_);
            if (db_) {
                if (job.prune_only)
                    prune_locked(job.when);
                else
                    fatal = write(job);
            }
        }
        // Called after db_mutex_ is released, since turn_off() locks it again and the mutex is not
        // recursive.
        if (fatal) turn_off(*fatal);
        {
            std::lock_guard lock(queue_mutex_);
            // Moves on even when the counts were lost, because a waiter asks whether its job was
            // dealt with, not whether it succeeded.
            done_ticket_ = std::max(done_ticket_, job.ticket);
            ++version_;
        }
        queue_changed_.notify_all();
    }
}

// Tries the file once and, only if it is damaged, moves it aside and tries once more with a new
// one. A file that is locked or from a newer schema is not moved; the history goes off instead.
void PlayerHistory::open_file() {
    std::string failure;
    bool damaged = false;
    if (open_once(failure, damaged)) return;
    if (damaged) {
        // Kept for a look, out of the way of a fresh file.
        std::error_code ec;
        std::filesystem::path aside = file_;
        aside += DAMAGED_SUFFIX;
        std::filesystem::rename(file_, aside, ec);
        // These side files belong to the old database; beside a new file of the same name SQLite
        // could take them for its own.
        for (const char* part : {"-wal", "-shm"}) {
            std::filesystem::path extra = file_;
            extra += part;
            std::error_code ignored;
            std::filesystem::remove(extra, ignored);
        }
        if (ec) {
            turn_off("the file " + file_.string() + " is damaged (" + failure +
                     ") and could not be moved aside: " + ec.message() + ".");
            return;
        }
        log_history("the file " + file_.string() + " was damaged (" + failure +
                    "); it was moved to " + aside.string() + " and a new one started.");
        if (open_once(failure, damaged)) return;
    }
    turn_off("cannot use the file " + file_.string() + ": " + failure + ".");
}

// On success db_ is set; on failure it stays null, failure holds the reason and damaged tells
// open_file() whether moving the file aside can help. The lock is held throughout, so samples()
// waits for the opening.
bool PlayerHistory::open_once(std::string& failure, bool& damaged) {
    damaged = false;
    std::lock_guard lock(db_mutex_);
    sqlite3* db = nullptr;
    // SQLite takes UTF-8 file names on every system.
    const std::u8string name = file_.u8string();
    int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The text is read before the close, because the message belongs to the connection.
    auto fail = [&](int code) {
        failure = is_busy(code) ? "it is in use by another program" : describe(db, code);
        damaged = is_damage(code);
        sqlite3_close(db);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db, BUSY_WAIT_MS);
    // Writes need not wait for the disk to confirm each one: a lost last search is no loss.
    if ((rc = exec(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(rc);
    // In WAL mode this syncs at checkpoints instead of at each commit: a power cut may lose the
    // latest commits but leaves the database consistent.
    if ((rc = exec(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc);
    {
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok()) return fail(check.error());
        rc = check.step();
        if (rc != SQLITE_ROW) return fail(rc);
        // A sound file gives the single row "ok"; otherwise the rows name problems, and the first
        // is enough to decide.
        if (check.column_text(0) != "ok") {
            failure = "the check says " + check.column_text(0);
            damaged = true;
            sqlite3_close(db);
            return false;
        }
    }
    {
        Statement version(db, "PRAGMA user_version");
        if (!version.ok()) return fail(version.error());
        if ((rc = version.step()) != SQLITE_ROW) return fail(rc);
        // A new file has version 0 and passes, as does 1; 2 is refused. damaged stays false, so
        // the newer file is kept in place.
        if (version.column_int(0) > SCHEMA_VERSION) {
            failure = "it was written by a newer version of this program";
            sqlite3_close(db);
            return false;
        }
    }
    if ((rc = exec(db,
                   "CREATE TABLE IF NOT EXISTS servers("
                   "id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);"
                   "CREATE TABLE IF NOT EXISTS samples("
                   "server_id INTEGER NOT NULL, day INTEGER NOT NULL, slots BLOB NOT NULL,"
                   "PRIMARY KEY(server_id, day)) WITHOUT ROWID;"
                   "PRAGMA user_version=1;")) != SQLITE_OK)
        return fail(rc);
    // Set before pruning, which works through db_. A failed prune is only logged and does not undo
    // the opening.
    db_ = db;
    prune_locked(now());
    return db_ != nullptr;
}

void PlayerHistory::close_file() {
    std::lock_guard lock(db_mutex_);
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// Stores one search in one transaction, so either all its counts are kept or none. Needs db_ open
// and db_mutex_ held. A busy file costs only this search and returns nothing; any other error
// returns the reason that turns the history off.
std::optional<std::string> PlayerHistory::write(const Job& job) {
    const std::int64_t day = floor_div(job.when, DAY_SECONDS);
    // With five-minute slots, when = 90000 gives day 1, 3600 seconds into it, and slot 12. The
    // rounding down above keeps the slot within 0 to 287.
    const auto slot = static_cast<std::size_t>((job.when - day * DAY_SECONDS) / SLOT_SECONDS);
    auto& ids = ids_;
    // Takes the write lock now, so another program's lock shows here and not halfway through the
    // counts.
    int rc = exec(db_, "BEGIN IMMEDIATE");
    auto failed = [&](int code) -> std::optional<std::string> {
        const std::string why = describe(db_, code);
        exec(db_, "ROLLBACK");
        // The rollback also removes servers added in this transaction; their remembered numbers
        // would point at no row.
        ids.clear();
        if (is_busy(code)) {
            log_history(
                "a search's counts were not kept: the file is in use by another "
                "program.");
            return std::nullopt;
        }
        return is_damage(code) ? "the file " + file_.string() + " is damaged (" + why + ")."
                               : "cannot write the file " + file_.string() + ": " + why + ".";
    };
    if (rc != SQLITE_OK) return failed(rc);
    {
        Statement add_server(db_, "INSERT OR IGNORE INTO servers(address) VALUES(?1)");
        Statement find_server(db_, "SELECT id FROM servers WHERE address = ?1");
        Statement read_day(db_, "SELECT slots FROM samples WHERE server_id = ?1 AND day = ?2");
        Statement update_day(db_,
                             "UPDATE samples SET slots = ?3 WHERE server_id = ?1 AND day = ?2");
        Statement insert_day(db_, "INSERT INTO samples(server_id, day, slots) VALUES(?1, ?2, ?3)");
        for (const Statement* s : {&add_server, &find_server, &read_day, &update_day, &insert_day})
            if (!s->ok()) return failed(s->error());
        for (const ServerCount& count : job.counts) {
            auto found = ids.find(count.address);
            std::int64_t id = 0;
            if (found != ids.end()) {
                id = found->second;
            } else {
                // Insert-or-ignore followed by a select gives the number for new and known
                // addresses alike; an ignored insert creates no row to take it from.
                add_server.bind(1, count.address);
                if ((rc = add_server.step()) != SQLITE_DONE) return failed(rc);
                add_server.reset();
                find_server.bind(1, count.address);
                if ((rc = find_server.step()) != SQLITE_ROW) return failed(rc);
                id = find_server.column_int(0);
                find_server.reset();
                ids.emplace(count.address, id);
            }
            read_day.bind(1, id).bind(2, day);
            rc = read_day.step();
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc);
            const bool exists = rc == SQLITE_ROW;
            std::string slots = exists ? read_day.column_blob(0) : empty_day();
            read_day.reset();
            // A row of the wrong length is started afresh, since the next line would otherwise
            // write past the end of, say, a 100-byte blob at slot 200.
            if (slots.size() != static_cast<std::size_t>(SLOTS_PER_DAY)) slots = empty_day();
            // -3 becomes 0 and 300 becomes 254. A second count for the same server and slot
            // replaces the first.
            slots[slot] = static_cast<char>(std::clamp(count.players, 0, MAX_KEPT_PLAYERS));
            Statement& store = exists ? update_day : insert_day;
            store.bind(1, id).bind(2, day).bind_blob(3, slots);
            if ((rc = store.step()) != SQLITE_DONE) return failed(rc);
            store.reset();
        }
    }
    if ((rc = exec(db_, "COMMIT")) != SQLITE_OK) return failed(rc);
    // Runs after the commit, so a failed prune cannot take the new counts with it. last_prune_
    // moves only on success, so a failed prune is tried again after the next write.
    if (job.when - last_prune_ >= PRUNE_EVERY_SECONDS) prune_locked(job.when);
    return std::nullopt;
}

// The caller holds db_mutex_ and db_ is open. Whole days before the cut are deleted, the day of
// the cut is blanked up to it, and servers left without rows go last.
void PlayerHistory::prune_locked(std::int64_t when) {
    const std::int64_t cutoff = when - KEEP_SECONDS;
    const std::int64_t cutoff_day = floor_div(cutoff, DAY_SECONDS);
    // Rounded up, so a slot that began before the cut goes. A cut 1000 seconds into the day gives
    // (1000 + 299) / 300 = 4: slot 3, from 900, is blanked and slot 4, from 1200, stays. Late in
    // the day this reaches 288, one past the last slot.
    const auto cutoff_slot = static_cast<std::size_t>(
        (cutoff - cutoff_day * DAY_SECONDS + SLOT_SECONDS - 1) / SLOT_SECONDS);
    int rc = exec(db_, "BEGIN IMMEDIATE");
    auto failed = [&](int code) {
        exec(db_, "ROLLBACK");
        log_history("old counts could not be deleted: " + describe(db_, code) + ".");
    };
    if (rc != SQLITE_OK) return failed(rc);
    {
        Statement drop_days(db_, "DELETE FROM samples WHERE day < ?1");
        Statement read_edge(db_, "SELECT server_id, slots FROM samples WHERE day = ?1");
        Statement write_edge(db_,
                             "UPDATE samples SET slots = ?3 WHERE server_id = ?1 AND day = ?2");
        Statement drop_servers(db_,
                               "DELETE FROM servers WHERE NOT EXISTS "
                               "(SELECT 1 FROM samples WHERE samples.server_id = servers.id)");
        for (const Statement* s : {&drop_days, &read_edge, &write_edge, &drop_servers})
            if (!s->ok()) return failed(s->error());
        drop_days.bind(1, cutoff_day);
        if ((rc = drop_days.step()) != SQLITE_DONE) return failed(rc);
        // The day the cut falls in keeps only its later slots.
        std::vector<std::pair<std::int64_t, std::string>> edge;
        // The rows are all read before the first update, so the table does not change under the
        // running select.
        read_edge.bind(1, cutoff_day);
        while ((rc = read_edge.step()) == SQLITE_ROW)
            edge.emplace_back(read_edge.column_int(0), read_edge.column_blob(1));
        if (rc != SQLITE_DONE) return failed(rc);
        for (auto& [id, slots] : edge) {
            if (slots.size() != static_cast<std::size_t>(SLOTS_PER_DAY)) slots = empty_day();
            std::fill(slots.begin(),
                      slots.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(cutoff_slot, slots.size())),
                      static_cast<char>(NO_SAMPLE));
            write_edge.bind(1, id).bind(2, cutoff_day).bind_blob(3, slots);
            if ((rc = write_edge.step()) != SQLITE_DONE) return failed(rc);
            write_edge.reset();
        }
        // Must follow the deletion of days, which is what leaves servers without rows.
        if ((rc = drop_servers.step()) != SQLITE_DONE) return failed(rc);
    }
    if ((rc = exec(db_, "COMMIT")) != SQLITE_OK) return failed(rc);
    // SQLite may give a deleted server's number to a new one, so a remembered number could file
    // counts under the wrong address.
    ids_.clear();
    last_prune_ = when;
}

std::vector<Sample> PlayerHistory::samples(const std::string& address, std::int64_t from,
                                           std::int64_t to) const {
    std::vector<Sample> result;
    std::lock_guard lock(db_mutex_);
    // An empty result also stands for a file not open or a range turned round.
    if (!db_ || to < from) return result;
    Statement read(db_,
                   "SELECT samples.day, samples.slots FROM samples JOIN servers "
                   "ON servers.id = samples.server_id WHERE servers.address = ?1 "
                   "AND samples.day BETWEEN ?2 AND ?3 ORDER BY samples.day");
    if (!read.ok()) return result;
    // The days only narrow the search, both ends included; the exact limits are applied to each
    // slot below.
    read.bind(1, address).bind(2, floor_div(from, DAY_SECONDS)).bind(3, floor_div(to, DAY_SECONDS));
    while (read.step() == SQLITE_ROW) {
        const std::int64_t day = read.column_int(0);
        const std::string slots = read.column_blob(1);
        for (std::size_t i = 0; i < slots.size() && i < static_cast<std::size_t>(SLOTS_PER_DAY);
             ++i) {
            const auto players = static_cast<unsigned char>(slots[i]);
            if (players == NO_SAMPLE) continue;
            const std::int64_t time =
                day * DAY_SECONDS + static_cast<std::int64_t>(i) * SLOT_SECONDS;
            // A sample carries the start of its slot, not the moment it was taken: one taken at
            // 1000 reads as 900, so from = 950 leaves it out.
            if (time >= from && time <= to) result.push_back({time, players});
        }
    }
    return result;
}

HistoryView PlayerHistory::view(const std::string& address, std::int64_t at,
                                const UtcOffset& offset) const {
    return make_view(address, samples(address, at - BUSIEST_SPAN_SECONDS, at), at, offset);
}

std::shared_ptr<PlayerHistory> shared_player_history(const std::filesystem::path& data_folder) {
    // Looking up and creating under one lock keeps two callers from opening the same folder twice.
    // The map holds weak pointers, so the history closes when its last user lets go, and a later
    // call opens it again.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::weak_ptr<PlayerHistory>> open;
    std::lock_guard lock(mutex);
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<PlayerHistory>& slot = open[data_folder];
    if (auto history = slot.lock()) return history;
    auto history = std::make_shared<PlayerHistory>(data_folder / HISTORY_FILE_NAME);
    slot = history;
    return history;
}

}  // namespace tarnwick::history
