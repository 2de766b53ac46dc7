#pragma once
// The last search's servers shown at launch before the first search has delivered: their rows are
// dimmed until their server answers again, and the status line tells when that search was.
#include <cstdint>
#include <ctime>
#include <string>

#include "services/fear_window/fear_window_logic.h"

namespace tarnwick::fear {

// "Last search: 14:02" when searched is today, "Last search: 12 Dec 14:02" on another day of the
// year, "Last search: 12 Dec 2023 14:02" in another year; both in local time.
std::string last_search_text(const std::tm& searched, const std::tm& now);
// The same for unix seconds, in the local time zone.
std::string last_search_text(std::int64_t searched_at, std::int64_t now);

// "No server answered. Last search: 14:02": a search that nobody answered (the network is gone)
// over the list of the search made at searched_at, which stays shown.
std::string nothing_answered_text(std::int64_t searched_at, std::int64_t now);

// The text colour of a row that has not been refreshed: its own colour, greyed and dimmed, still
// readable on the table's dark fill.
Rgba stale_row_color(Rgba row_color);

// How often the answers of the launch search are taken into the rows, in milliseconds: often
// enough to look live, seldom enough that a thousand answers cost a few dozen repaints.
inline constexpr int LIVE_ANSWER_BATCH_MS = 100;

}  // namespace tarnwick::fear
