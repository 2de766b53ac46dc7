/*
 * Words the age of the server list and works out the automatic refresh period, with the clock and
 * time zone handling kept apart from the wording.
 */
#include "services/browser/list_status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

namespace tarnwick {

namespace {

// English month names whatever the system's locale, like every other text of the window.
constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::mutex g_localtime_mutex;  // std::localtime shares one result between threads

// The shared result is copied while the lock is held. If the conversion fails, all fields stay
// zero.
std::tm local_time(std::int64_t seconds) {
    std::tm parts{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::lock_guard lock(g_localtime_mutex);
    if (const std::tm* local = std::localtime(&t)) parts = *local;
    return parts;
}

}  // namespace

std::string last_search_text(const std::tm& searched, const std::tm& now) {
    char clock[8];
    // The remainders keep each number to two digits, so the text fits the buffer even with minus
    // signs: "-23:-59" and its terminator take exactly 8 bytes.
    std::snprintf(clock, sizeof clock, "%02d:%02d", searched.tm_hour % 24, searched.tm_min % 60);
    std::string text = "Last search: ";
    const bool same_year = searched.tm_year == now.tm_year;
    // The day of the year alone is not enough: 12 Dec is day 345 in both 2023 and 2025.
    if (!same_year || searched.tm_yday != now.tm_yday) {
        // An out-of-range month falls back to Jan rather than reading past the table.
        const int month = searched.tm_mon >= 0 && searched.tm_mon < 12 ? searched.tm_mon : 0;
        text += std::to_string(searched.tm_mday) + " " + MONTHS[month] + " ";
        if (!same_year) text += std::to_string(searched.tm_year + 1900) + " ";
    }
    return text + clock;
}

std::string last_search_text(std::int64_t searched_at, std::int64_t now) {
    return last_search_text(local_time(searched_at), local_time(now));
}

std::string nothing_answered_text(std::int64_t searched_at, std::int64_t now) {
    return "No server answered. " + last_search_text(searched_at, now) + ".";
}

std::optional<int> auto_refresh_period_ms(std::int64_t minutes) {
    if (minutes <= 0) return std::nullopt;
    // Cut before multiplying, so a huge value cannot overflow. 5 minutes give 300000, and the
    // largest result, 86400000, fits an int.
    const std::int64_t ms = std::min(minutes, MAX_AUTO_REFRESH_MINUTES) * 60 * 1000;
    return static_cast<int>(ms);
}

}  // namespace tarnwick
