// The player-count history's file: what it keeps and for how long, the busiest hour read back in
// the player's time zone, and a damaged, locked or unusable file, which turns the history off or
// starts it afresh without touching anything else in the folder.
#include "services/history/player_history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/browser/server_browser.h"
#include "services/discovery/server_display.h"
#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick::history {
namespace {

constexpr std::int64_t HOUR = 3600;
// 2027-01-04 12:00:00 UTC: a Monday, the middle of a day.
constexpr std::int64_t NOW = 1798977600;

// One folder and one history path for each test. dir has to stay declared before file, since
// members are initialised in that order and file is built from dir.path(). Tests declare their
// history after the fixture, so it is destroyed before the folder.
struct HistoryFixture {
    test::TempFolder dir;
    std::filesystem::path file = dir.path() / HISTORY_FILE_NAME;
    // The clock handed to the history is frozen at now, so the test and not the machine decides
    // what counts as the present. The flush comes before the return because callers check usable()
    // straight afterwards.
    std::unique_ptr<PlayerHistory> open(std::int64_t now = NOW) {
        auto history = std::make_unique<PlayerHistory>(file, [now] { return now; });
        history->flush();
        return history;
    }
};

std::vector<std::int64_t> times_of(const std::vector<Sample>& samples) {
    std::vector<std::int64_t> out;
    for (const Sample& s : samples) out.push_back(s.time);
    return out;
}

TEST(PlayerHistory, KeepsThirtyDaysAndPrunesTheRest) {
    HistoryFixture f;
    // Rounding the cut down to its slot and adding one slot gives the first slot start after the
    // cut, the oldest one that must survive.
    const std::int64_t kept_edge = slot_start(NOW - KEEP_SECONDS) + SLOT_SECONDS;
    const std::vector<std::int64_t> times = {
        NOW - 40 * DAY_SECONDS,                         // a whole day before the cut
        slot_start(NOW - KEEP_SECONDS) - SLOT_SECONDS,  // the cut's own day, before it
        kept_edge,                                      // the cut's day, after it
        NOW - 29 * DAY_SECONDS,
        NOW - HOUR,
        NOW};
    {
        // This clock stands a day before the oldest sample (41 days against 40), so pruning by it
        // finds nothing to remove and the explicit prune(NOW) has to do the work.
        auto history = f.open(NOW - 41 * DAY_SECONDS);
        for (std::int64_t t : times) ASSERT_TRUE(history->record({{"10.0.0.1:27888", 5}}, t));
        history->prune(NOW);
        // The times come back as slot starts, not as they were recorded. NOW lies on a slot start
        // itself, so it appears unrounded. The first two of the six samples are gone.
        EXPECT_EQ(times_of(history->samples("10.0.0.1:27888", 0, NOW)),
                  (std::vector<std::int64_t>{kept_edge, slot_start(NOW - 29 * DAY_SECONDS),
                                             slot_start(NOW - HOUR), NOW}));
        // A server with nothing left is forgotten.
        ASSERT_TRUE(history->record({{"10.0.0.2:27888", 3}}, NOW - 35 * DAY_SECONDS));
        history->prune(NOW);
        EXPECT_TRUE(history->samples("10.0.0.2:27888", 0, NOW).empty());
    }
    // A later start prunes by itself.
    auto reopened = f.open(NOW + 2 * DAY_SECONDS);
    // Thirty days before this clock is NOW - 28 days, so kept_edge and the 29-day sample have now
    // aged out and the two newest remain.
    EXPECT_EQ(times_of(reopened->samples("10.0.0.1:27888", 0, NOW)),
              (std::vector<std::int64_t>{slot_start(NOW - HOUR), NOW}));
}

TEST(PlayerHistory, OneCountPerServerAndSlotTheLaterWinsAndBigCountsAreCapped) {
    HistoryFixture f;
    auto history = f.open();
    // NOW is a slot start and a slot is five minutes, so NOW - 200 and NOW - 100 both belong to
    // the slot that began at NOW - 300. The second record must replace the 4 with 7 and not add a
    // sample.
    history->record({{"10.0.0.1:27888", 4}, {"10.0.0.2:27888", 999}}, NOW - 200);
    history->record({{"10.0.0.1:27888", 7}}, NOW - 100);
    history->flush();
    const auto one = history->samples("10.0.0.1:27888", 0, NOW);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].time, slot_start(NOW - 100));
    EXPECT_EQ(one[0].players, 7);
    const auto two = history->samples("10.0.0.2:27888", 0, NOW);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].players, MAX_KEPT_PLAYERS);
    EXPECT_TRUE(history->samples("10.0.0.3:27888", 0, NOW).empty());
}

TEST(PlayerHistory, BusiestHourIsTheLocalHourWithMostPlayersOnAverage) {
    // Two weeks of counts every 5 minutes: 2 players all day, 12 from 19:00 to 19:59 UTC, and a
    // single 40-player minute at 03:00 UTC three weeks ago (outside the two weeks).
    HistoryFixture f;
    auto history = f.open(NOW - 22 * DAY_SECONDS);
    const std::string address = "10.0.0.1:27888";
    // NOW is noon, so nine hours earlier is 03:00. This count guards against choosing by peak:
    // even if it were included, 03:00 would average (168 * 2 + 40) / 169, about 2.2, far below 12.
    history->record({{address, 40}}, NOW - 21 * DAY_SECONDS - 9 * HOUR);
    // Starting one slot after the two-week mark and ending on NOW gives 14 * 288 = 4032 counts,
    // exactly 168 for each hour of the day, so no hour is favoured by a partial day.
    for (std::int64_t t = slot_start(NOW - 14 * DAY_SECONDS) + SLOT_SECONDS; t <= NOW;
         t += SLOT_SECONDS) {
        const std::int64_t hour_utc = (t % DAY_SECONDS) / HOUR;
        ASSERT_TRUE(history->record({{address, hour_utc == 19 ? 12 : 2}}, t));
        if ((t / SLOT_SECONDS) % 12 == 0) history->flush();  // keeps the queue short
    }
    history->flush();
    struct Case {
        int offset_seconds;
        const char* text;
    };
    // In the half-hour zone the busy hour runs from 00:30 to 01:29 local time, so hours 0 and 1
    // each hold half twelves and half twos and average 7. Expecting 00:00 means that the earlier
    // hour wins a tie.
    const Case cases[] = {
        {0, "Busiest around 19:00"},
        {2 * 3600, "Busiest around 21:00"},
        {-5 * 3600, "Busiest around 14:00"},
        {5 * 3600 + 1800, "Busiest around 00:00"},  // 19:00 UTC is 00:30 the next day
    };
    for (const Case& c : cases) {
        const HistoryView view = history->view(address, NOW, fixed_utc_offset(c.offset_seconds));
        EXPECT_EQ(view.text, c.text) << c.offset_seconds;
        // One entry for each slot of the day plus one, because both ends of the 24 hours are
        // included.
        EXPECT_EQ(view.last_day.size(), static_cast<std::size_t>(SLOTS_PER_DAY) + 1);
    }
}

TEST(PlayerHistory, SaysWhenThereIsNotEnoughHistory) {
    HistoryFixture f;
    auto history = f.open();
    const std::string address = "10.0.0.1:27888";
    EXPECT_EQ(history->view(address, NOW, fixed_utc_offset(0)).text, NOT_ENOUGH_HISTORY_TEXT);
    // The two counts lie 23 hours apart, which is still less than the day of history the text
    // needs.
    history->record({{address, 6}}, NOW - 23 * HOUR);
    history->record({{address, 6}}, NOW);
    history->flush();
    EXPECT_EQ(history->view(address, NOW, fixed_utc_offset(0)).text, NOT_ENOUGH_HISTORY_TEXT);
    // Even a count of 0 lengthens the history, here to 25 hours. The hours 12 and 13 then both
    // average 6, and the earlier one is named.
    history->record({{address, 0}}, NOW - 25 * HOUR);
    history->flush();
    EXPECT_EQ(history->view(address, NOW, fixed_utc_offset(0)).text, "Busiest around 12:00");
    // Only empty counts: nothing to call busy.
    history->record({{"10.0.0.2:27888", 0}}, NOW - 25 * HOUR);
    history->record({{"10.0.0.2:27888", 0}}, NOW);
    history->flush();
    EXPECT_EQ(history->view("10.0.0.2:27888", NOW, fixed_utc_offset(0)).text, NOBODY_PLAYED_TEXT);
}

TEST(PlayerHistory, DamagedFileIsMovedAsideAndANewOneStarted) {
    HistoryFixture f;
    // SQLite refuses this content because it does not begin with the header of a database file.
    const std::string junk(8192, 'x');
    test::write_text(f.file, junk);
    const auto settings = f.dir.path() / "settings.ini";
    // A neighbour in the same folder, there to show that moving the damaged file aside touches
    // nothing else.
    test::write_text(settings, "[General]\nui_style=FEAR\n");
    auto history = f.open();
    EXPECT_TRUE(history->usable());
    ASSERT_TRUE(history->record({{"10.0.0.1:27888", 3}}, NOW));
    history->flush();
    EXPECT_EQ(history->samples("10.0.0.1:27888", 0, NOW).size(), 1u);
    std::filesystem::path aside = f.file;
    aside += DAMAGED_SUFFIX;
    EXPECT_EQ(*read_file(aside), junk);
    EXPECT_EQ(*read_file(settings), "[General]\nui_style=FEAR\n");
}

TEST(PlayerHistory, AFileItCannotUseTurnsTheHistoryOff) {
    struct Case {
        const char* what;
        bool locked;  // else a folder sits where the file goes
    };
    for (const Case c : {Case{"locked by another program", true}, Case{"a folder", false}}) {
        HistoryFixture f;
        sqlite3* other = nullptr;
        if (c.locked) {
            ASSERT_EQ(sqlite3_open(f.file.string().c_str(), &other), SQLITE_OK);
            // The transaction is left open on purpose: its exclusive lock keeps other connections
            // out until the COMMIT below.
            ASSERT_EQ(
                sqlite3_exec(other, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
        } else {
            std::filesystem::create_directory(f.file);
        }
        auto history = f.open();
        EXPECT_FALSE(history->usable()) << c.what;
        EXPECT_FALSE(history->record({{"10.0.0.1:27888", 3}}, NOW)) << c.what;
        EXPECT_TRUE(history->samples("10.0.0.1:27888", 0, NOW).empty()) << c.what;
        // There is nothing to check after this call; pruning a history that is off just has to
        // return quietly.
        history->prune(NOW);
        // The history goes away while the lock is still held, so it gets no chance to use the file
        // after the COMMIT.
        history.reset();
        if (other) {
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            // Nothing of the other program's was lost or moved.
            EXPECT_TRUE(std::filesystem::exists(f.file));
            std::filesystem::path aside = f.file;
            aside += DAMAGED_SUFFIX;
            // A locked file is not a damaged one, so it must not be renamed as the junk file is.
            EXPECT_FALSE(std::filesystem::exists(aside));
        }
    }
}

TEST(PlayerHistory, TheBrowserKeepsEachDeliveredSearch) {
    test::TempPublicFolder folder;
    test::ManualDispatcher queue;
    // The third argument discards any work handed to it, so the list reaches the browser through
    // deliver_list alone.
    ServerBrowser browser(
        std::make_shared<ConfigManager>(), BrowserPolicy{}, [](std::function<void()>) {},
        queue.dispatcher());
    test::TempFolder dir;
    // No clock is passed here, so samples carry the real time. The reads below therefore allow an
    // hour on either side, which also covers rounding down to the slot.
    auto history = std::make_shared<PlayerHistory>(dir.path() / HISTORY_FILE_NAME);
    browser.keep_history(history);
    ServerRecord a;
    a.set("ip", "10.0.0.1");
    a.set("port", 27888);
    a.set("numplayers", 9);
    ServerRecord b = a;
    b.set("port", 27889);
    b.set("numplayers", 0);
    browser.deliver_list({a, b});
    history->flush();
    const std::int64_t now = unix_seconds_now();
    const auto kept_a = history->samples("10.0.0.1:27888", now - HOUR, now + HOUR);
    ASSERT_EQ(kept_a.size(), 1u);
    EXPECT_EQ(kept_a[0].players, 9);
    // A server with nobody on it is recorded too; an empty count is history, not a gap.
    EXPECT_EQ(history->samples("10.0.0.1:27889", now - HOUR, now + HOUR).size(), 1u);
}

}  // namespace
}  // namespace tarnwick::history
