// The chart of the last day: where the counts go in its box, and where its line breaks; and the
// player's clock, read from the time zone the system is set to.
#include "services/history/history_rules.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "test_support.h"

namespace tarnwick::history {
namespace {

TEST(HistoryChart, CountsSpanTheBoxAndGapsBreakTheLine) {
    const std::int64_t now = 1798977600;
    const std::vector<Sample> samples = {
        {now - 2 * DAY_SECONDS, 50},  // older than a day: not drawn, no part of the scale
        {now - DAY_SECONDS, 0},       {now - DAY_SECONDS + SLOT_SECONDS, 10},
        {now - DAY_SECONDS / 2, 5},  // after a gap: a dot of its own
        {now - 2 * SLOT_SECONDS, 10}, {now, 0},
    };
    const Chart c = chart(samples, now, 289, 101);
    EXPECT_EQ(c.top_players, 10);
    ASSERT_EQ(c.lines.size(), 3u);
    ASSERT_EQ(c.lines[0].size(), 2u);
    EXPECT_EQ(c.lines[0][0].x, 0);
    EXPECT_EQ(c.lines[0][0].y, 100);
    EXPECT_EQ(c.lines[0][1].x, 1);
    EXPECT_EQ(c.lines[0][1].y, 0);
    ASSERT_EQ(c.lines[1].size(), 1u);
    EXPECT_EQ(c.lines[1][0].x, 144);
    EXPECT_EQ(c.lines[1][0].y, 50);
    ASSERT_EQ(c.lines[2].size(), 2u);
    EXPECT_EQ(c.lines[2][1].x, 288);
    EXPECT_EQ(c.lines[2][1].y, 100);
    EXPECT_TRUE(chart({}, now, 100, 40).lines.empty());
}

TEST(HistoryLocalTime, OffsetFollowsTheSystemsTimeZone) {
    struct Case {
        const char* tz;
        int offset;
    };
    // POSIX zone texts: the sign is west of UTC.
    const Case cases[] = {
        {"UTC0", 0}, {"XST-3", 3 * 3600}, {"YST5", -5 * 3600}, {"ZST-5:30", 5 * 3600 + 1800}};
    for (const Case& c : cases) {
        {
            test::ScopedEnv zone("TZ", c.tz);
            tzset();
            EXPECT_EQ(local_utc_offset()(1798977600), c.offset) << c.tz;
        }
        tzset();
    }
}

}  // namespace
}  // namespace tarnwick::history
