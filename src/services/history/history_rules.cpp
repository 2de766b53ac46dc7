/*
 * Works out the busiest hour and the last day's chart from one server's samples, with the current
 * time and the UTC offset passed in. make_view picks the last day's samples, has the busiest hour
 * computed and words it, while chart filters and sorts for itself. The offset is asked for at each
 * counted sample's own time, so samples on either side of a clock change land in their right local
 * hours.
 */
#include "services/history/history_rules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarnwick::history {
namespace {

// std::localtime and std::gmtime share one result between threads.
std::mutex g_time_mutex;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 March gives 0 and 1 January 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check with 1970-01-01: era 4, yoe 369 and doy 306 make doe 135080, and 584388 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t seconds_of(const std::tm& t) {
    return days_from_civil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                           static_cast<unsigned>(t.tm_mday)) *
               DAY_SECONDS +
           t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

int local_hour(std::int64_t time, const UtcOffset& offset) {
    std::int64_t local = (time + offset(time)) % DAY_SECONDS;
    // The remainder keeps the sign: time 3600 at offset -7200 leaves -3600, which becomes 82800,
    // hour 23.
    if (local < 0) local += DAY_SECONDS;
    return static_cast<int>(local / 3600);
}

}  // namespace

UtcOffset local_utc_offset() {
    return [](std::int64_t unix_seconds) {
        const auto t = static_cast<std::time_t>(unix_seconds);
        std::lock_guard lock(g_time_mutex);
        const std::tm* local = std::localtime(&t);
        if (!local) return 0;
        // Copied because gmtime may overwrite the buffer localtime returned.
        const std::tm local_parts = *local;
        const std::tm* utc = std::gmtime(&t);
        if (!utc) return 0;
        // Whole dates are compared, so 01:00 local against 23:00 UTC the day before gives +7200.
        return static_cast<int>(seconds_of(local_parts) - seconds_of(*utc));
    };
}

UtcOffset fixed_utc_offset(int seconds_east) {
    return [seconds_east](std::int64_t) { return seconds_east; };
}

Busiest busiest_hour(const std::vector<Sample>& samples, std::int64_t now,
                     const UtcOffset& offset) {
    const std::int64_t from = now - BUSIEST_SPAN_SECONDS;
    std::array<std::int64_t, 24> players{};
    std::array<std::int64_t, 24> counts{};
    std::optional<std::int64_t> oldest;
    for (const Sample& s : samples) {
        if (s.time < from || s.time > now) continue;
        // Taking the minimum means the samples may come in any order.
        oldest = std::min(oldest.value_or(s.time), s.time);
        const int hour = local_hour(s.time, offset);
        players[hour] += s.players;
        ++counts[hour];
    }
    Busiest result;
    // Measured up to now, not to the newest sample: a single count from exactly 24 hours ago is
    // enough.
    result.enough_history = oldest && now - *oldest >= BUSIEST_MIN_SPAN_SECONDS;
    if (!result.enough_history) return result;
    // Averages compared as fractions: players[a] / counts[a] > players[b] / counts[b].
    for (int hour = 0; hour < 24; ++hour) {
        if (counts[hour] == 0 || players[hour] == 0) continue;
        // With 30 players in 2 counts at 20:00 and 40 in 3 at 21:00, 40 * 2 is not above 30 * 3,
        // so 20:00 stays. The strict comparison keeps the earlier hour on a tie.
        if (!result.hour ||
            players[hour] * counts[*result.hour] > players[*result.hour] * counts[hour])
            result.hour = hour;
    }
    return result;
}

std::string busiest_text(const Busiest& busiest) {
    // Must come first, since hour is empty in this case too.
    if (!busiest.enough_history) return NOT_ENOUGH_HISTORY_TEXT;
    if (!busiest.hour) return NOBODY_PLAYED_TEXT;
    char text[32];
    std::snprintf(text, sizeof text, "Busiest around %02d:00", *busiest.hour);
    return text;
}

Chart chart(const std::vector<Sample>& samples, std::int64_t now, int width, int height) {
    Chart result;
    const std::int64_t from = now - CHART_SECONDS;
    std::vector<Sample> shown;
    for (const Sample& s : samples)
        if (s.time >= from && s.time <= now) shown.push_back(s);
    std::sort(shown.begin(), shown.end(),
              [](const Sample& a, const Sample& b) { return a.time < b.time; });
    // Starts from 1, so the division below cannot be by zero when nobody played.
    for (const Sample& s : shown) result.top_players = std::max(result.top_players, s.players);
    if (width <= 0 || height <= 0) return result;
    const int right = width - 1;
    const int bottom = height - 1;
    std::optional<std::int64_t> last_time;
    for (const Sample& s : shown) {
        // In a box of 101 x 51 with top 20, 5 players 12 hours ago land at x 50 and y 50 - 12 =
        // 38.
        const ChartPoint point{static_cast<int>((s.time - from) * right / CHART_SECONDS),
                               bottom - static_cast<int>(static_cast<std::int64_t>(s.players) *
                                                         bottom / result.top_players)};
        // A gap of exactly 15 minutes stays joined. The first sample opens a run, so back() below
        // has one to return.
        if (!last_time || s.time - *last_time > CHART_GAP_SECONDS) result.lines.emplace_back();
        result.lines.back().push_back(point);
        last_time = s.time;
    }
    return result;
}

HistoryView make_view(std::string address, const std::vector<Sample>& samples, std::int64_t now,
                      const UtcOffset& offset) {
    HistoryView view;
    view.address = std::move(address);
    view.now = now;
    for (const Sample& s : samples)
        if (s.time >= now - CHART_SECONDS && s.time <= now) view.last_day.push_back(s);
    // Gets all the samples, not last_day, because it averages over two weeks.
    view.busiest = busiest_hour(samples, now, offset);
    view.text = busiest_text(view.busiest);
    return view;
}

}  // namespace tarnwick::history
