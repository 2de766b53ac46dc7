// The last search's rows: the status line's time of that search and the dimmed row colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "host.h"
#include "services/browser/list_status.h"
#include "services/fear_window/snapshot_rows.h"

namespace tarnwick::fear {
namespace {

// struct tm counts years from 1900 and months from 0. A tm_isdst of -1 lets mktime work out
// daylight saving time itself.
std::tm local(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    std::mktime(&t);  // fills tm_yday
    return t;
}

// The year appears only when it differs. In the last case 12 Dec 2023 and 11 Dec 2024 both have
// tm_yday 345, because 2024 is a leap year, so comparing the day of the year alone would take them
// for the same day.
TEST(SnapshotRows, LastSearchTextNamesTheDayOnlyWhenItWasNotToday) {
    struct Case {
        std::tm searched, now;
        std::string text;
    };
    const Case cases[] = {
        {local(2024, 12, 12, 14, 2), local(2024, 12, 12, 23, 59), "Last search: 14:02"},
        {local(2024, 12, 12, 0, 0), local(2024, 12, 12, 0, 1), "Last search: 00:00"},
        {local(2024, 12, 12, 14, 2), local(2024, 12, 13, 0, 5), "Last search: 12 Dec 14:02"},
        {local(2024, 3, 1, 9, 30), local(2024, 3, 8, 9, 30), "Last search: 1 Mar 09:30"},
        // Same day of the year, another year.
        {local(2023, 12, 12, 14, 2), local(2024, 12, 11, 14, 2), "Last search: 12 Dec 2023 14:02"},
    };
    for (const auto& c : cases) EXPECT_EQ(last_search_text(c.searched, c.now), c.text);
}

TEST(SnapshotRows, UnixSecondsAreShownInLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once the environment changes;
    // afterwards old serves only to tell whether TZ was set.
    const std::string saved = old ? old : "";
    test::set_env("TZ", "UTC0");
    test::reread_time_zone();
    // 2024-12-12 14:02:30 UTC, seen the same day and two days later.
    EXPECT_EQ(last_search_text(1734012150, 1734012150 + 3600), "Last search: 14:02");
    EXPECT_EQ(last_search_text(1734012150, 1734012150 + 2 * 86400), "Last search: 12 Dec 14:02");
    // POSIX zone strings count westward, so JST-9 lies nine hours ahead of UTC and 14:02 becomes
    // 23:02. The second time is only 60 seconds later, as a full hour would pass local midnight
    // and bring in the date.
    test::set_env("TZ", "JST-9");
    test::reread_time_zone();
    EXPECT_EQ(last_search_text(1734012150, 1734012150 + 60), "Last search: 23:02");
    if (old)
        test::set_env("TZ", saved);
    else
        test::unset_env("TZ");
    // The zone is process-wide state, so it is put back and read again for the tests that follow.
    test::reread_time_zone();
}

TEST(SnapshotRows, DimmedRowsAreGreyDarkerAndStillApart) {
    for (Rgba c : {FONT_COLOR, AUTHV2_COLOR, NO_AUTHV_COLOR, MODDED_COLOR, OTHER_GAME_COLOR}) {
        Rgba d = stale_row_color(c);
        EXPECT_EQ(d.r, d.g);
        EXPECT_EQ(d.g, d.b);
        // Adding 1 lets the grey equal the darkest channel of the original colour but not exceed
        // it.
        EXPECT_LT(d.r, std::min({c.r, c.g, c.b}) + 1);
        // Readable on the table's near-black fill.
        EXPECT_GT(d.r, 80);
    }
    EXPECT_GT(stale_row_color(AUTHV2_COLOR).r, stale_row_color(OTHER_GAME_COLOR).r);
}

}  // namespace
}  // namespace tarnwick::fear
