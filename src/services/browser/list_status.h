#pragma once
// What both windows say of the list's age and when they search again by themselves.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace tarnwick {

// "Last search: 14:02" when searched is today, "Last search: 12 Dec 14:02" on another day of the
// year, "Last search: 12 Dec 2023 14:02" in another year; both in local time.
std::string last_search_text(const std::tm& searched, const std::tm& now);
// The same for unix seconds, in the local time zone.
std::string last_search_text(std::int64_t searched_at, std::int64_t now);

// "No server answered. Last search: 14:02": a search that nobody answered (the network is gone)
// over the list of the search made at searched_at, which stays shown.
std::string nothing_answered_text(std::int64_t searched_at, std::int64_t now);

// How often the answers of the launch search are taken into the rows, in milliseconds: often
// enough to look live, seldom enough that a thousand answers cost a few dozen repaints.
inline constexpr int LIVE_ANSWER_BATCH_MS = 100;

// The automatic refresh's period in milliseconds for update_frequency minutes, computed in 64
// bits; none for 0 or less (the running timer is left as it is). A hand-edited value above a day
// is cut to a day, which also keeps the period inside the timer's range.
inline constexpr std::int64_t MAX_AUTO_REFRESH_MINUTES = 24 * 60;
std::optional<int> auto_refresh_period_ms(std::int64_t minutes);

}  // namespace tarnwick
