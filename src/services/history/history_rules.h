#pragma once
// What the player-count history shows, without a window: the samples' slots, the busiest hour of
// the day in the player's local time, and the last day's chart as lines in a box.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::history {

// A server's count is kept once per slot of five minutes; a later search in the same slot
// replaces it.
inline constexpr std::int64_t SLOT_SECONDS = 5 * 60;
inline constexpr std::int64_t DAY_SECONDS = 24 * 60 * 60;
inline constexpr int SLOTS_PER_DAY = static_cast<int>(DAY_SECONDS / SLOT_SECONDS);
inline constexpr std::int64_t KEEP_SECONDS = 30 * DAY_SECONDS;
// The busiest hour is the one with the most players on average over this span.
inline constexpr std::int64_t BUSIEST_SPAN_SECONDS = 14 * DAY_SECONDS;
// ... and needs counts from at least this long ago to say anything.
inline constexpr std::int64_t BUSIEST_MIN_SPAN_SECONDS = DAY_SECONDS;
inline constexpr std::int64_t CHART_SECONDS = DAY_SECONDS;
// Counts further apart than this are not joined by the chart's line.
inline constexpr std::int64_t CHART_GAP_SECONDS = 3 * SLOT_SECONDS;

inline constexpr const char* NOT_ENOUGH_HISTORY_TEXT = "Not enough history yet";
inline constexpr const char* NOBODY_PLAYED_TEXT = "Nobody played here in the last two weeks";
inline constexpr const char* CHART_CAPTION = "Players, last 24 hours";

struct Sample {
    std::int64_t time = 0;  // unix seconds, the start of its slot
    int players = 0;
};

// Seconds east of UTC of the player's clock at a moment (daylight saving included).
using UtcOffset = std::function<int(std::int64_t unix_seconds)>;
// The machine's own time zone.
UtcOffset local_utc_offset();
// A fixed offset (tests, and a zone without daylight saving).
UtcOffset fixed_utc_offset(int seconds_east);

// The slot a moment falls in.
inline std::int64_t slot_start(std::int64_t unix_seconds) {
    std::int64_t slot = unix_seconds / SLOT_SECONDS;
    if (unix_seconds % SLOT_SECONDS < 0) --slot;
    return slot * SLOT_SECONDS;
}

// The local hour of the day (0-23) with the highest average players over the samples of the
// last two weeks before now (an earlier hour on a tie); none while the samples span less than a
// day or nobody played.
struct Busiest {
    bool enough_history = false;
    std::optional<int> hour;
};
Busiest busiest_hour(const std::vector<Sample>& samples, std::int64_t now, const UtcOffset& offset);
// "Busiest around 21:00", or why there is no such hour.
std::string busiest_text(const Busiest& busiest);

struct ChartPoint {
    int x = 0;
    int y = 0;
};
struct Chart {
    // Joined runs of counts, left (24 hours ago) to right (now), y down from the box's top; a run
    // of one count is a dot.
    std::vector<std::vector<ChartPoint>> lines;
    // The count the box's top stands for (at least 1).
    int top_players = 1;
};
// The last day's samples in a box of width x height pixels (origin at its top left).
Chart chart(const std::vector<Sample>& samples, std::int64_t now, int width, int height);

// What a window shows of one server's history.
struct HistoryView {
    std::string address;
    std::int64_t now = 0;  // when it was read
    std::vector<Sample> last_day;
    Busiest busiest;
    std::string text;
};
// samples: the server's counts of the last two weeks, oldest first.
HistoryView make_view(std::string address, const std::vector<Sample>& samples, std::int64_t now,
                      const UtcOffset& offset);

}  // namespace tarnwick::history
