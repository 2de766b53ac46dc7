/*
 * Holds the themed window's decisions as functions that take records, positions and selections and
 * return values for the window to apply. Row colours come from the version, variant and mode texts
 * of a record, tested in a fixed order. Sorting a whole list and comparing two records follow the
 * same key rules, so a single record can be placed into an already sorted list. Scroll offsets
 * count rows, not pixels, and the sort arrow is added to a header label by one function and split
 * off again by another. No state is kept between calls.
 */
#include "services/fear_window/fear_window_logic.h"

#include "services/core/display_text.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <utility>

namespace tarnwick::fear {

// Only the heartbeat period before login is set here; the other fields keep the defaults of
// SessionPolicy.
SessionPolicy session_policy() {
    SessionPolicy policy;
    policy.heartbeat_before_login_ms = HEARTBEAT_RETRY_PERIOD_MS;
    return policy;
}

std::vector<Button> default_buttons() {
    return {{"find", "Find Servers", {20, 45, 120, 30}},
            {"settings", "Settings", {204, 45, 100, 30}},
            {"motd", "Message of the Day", {204, 75, 200, 30}},
            {"join", "Join", {724, JOIN_BUTTON_Y, 80, 30}}};
}

// details::tab_label compares a tab's name with "Lobby" to add the player count, so a renamed tab
// has to be changed there too. The height of 26 matches the start of the details content at D.y +
// 26.
std::vector<Tab> default_tabs() {
    return {{"Players", {20, 380, 100, 26}},
            {"Server Info", {125, 380, 120, 26}},
            {"Options", {250, 380, 100, 26}},
            {"Lobby", {355, 380, 100, 26}}};
}

namespace {

// The number right after the first "authv" that is followed by digits; none when there is none.
std::optional<long long> authv_number(const std::string& mode) {
    // An "authv" without digits does not end the search: "authv authv2" gives 2. The search is
    // case-sensitive, so the caller passes lower-case text.
    for (std::size_t pos = mode.find("authv"); pos != std::string::npos;
         pos = mode.find("authv", pos + 1)) {
        std::size_t start = pos + 5, end = start;
        while (end < mode.size() && std::isdigit(static_cast<unsigned char>(mode[end]))) ++end;
        if (end > start) {
            // Long digit runs only need to compare against 2.
            std::string digits = mode.substr(start, end - start);
            // Leading zeros go, but the last digit stays: "002" becomes "2" and "000" becomes "0",
            // where find_first_not_of returns npos and the min picks size - 1.
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            // At most nine digits reach std::stoll, so it cannot overflow; longer numbers become a
            // value that is still above 2.
            return digits.size() > 9 ? 1000000000LL : std::stoll(digits);
        }
    }
    return std::nullopt;
}

}  // namespace

// The first match wins, so a modified server of another game version gets OTHER_GAME_COLOR. An
// empty version or variant counts as unknown and falls through to the next test.
Rgba server_row_color(const ServerRecord& server) {
    std::string gamever = game_version(server);
    if (!gamever.empty() && gamever != "FEAR v1.08") return OTHER_GAME_COLOR;
    std::string variant = game_variant(server);
    if (!variant.empty() && variant != "-archcfg Retail") return MODDED_COLOR;
    std::string mode = lower_text(game_mode(server));
    if (mode.find("authv") != std::string::npos) {
        auto number = authv_number(mode);
        // "authv" with no number after it, or with 0 or 1, gets the AuthV 1 colour.
        return number && *number >= 2 ? AUTHV2_COLOR : AUTHV1_COLOR;
    }
    return NO_AUTHV_COLOR;
}

namespace {

// Shared by sort_servers and sorts_before so that both choose the same kind of key for a column.
bool is_numeric_key(std::string_view key) {
    return key == "numplayers" || key == "maxplayers" || key == "ping";
}

}  // namespace

void sort_servers(std::vector<ServerRecord>& servers, std::string_view sort_col, bool sort_asc) {
    // Keys are computed once per record; the permutation is sorted, then applied.
    std::vector<std::size_t> order(servers.size());
    std::iota(order.begin(), order.end(), 0);
    if (is_numeric_key(sort_col)) {
        std::vector<std::int64_t> keys(servers.size());
        for (std::size_t i = 0; i < servers.size(); ++i)
            keys[i] = servers[i].get_int(sort_col).value_or(0);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Descending order swaps the operands instead of negating the result: equal keys must
            // compare false both ways, as std::stable_sort requires, and so keep their earlier
            // order.
            return sort_asc ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else {
        std::vector<std::string> keys(servers.size());
        for (std::size_t i = 0; i < servers.size(); ++i)
            keys[i] = lower_text(servers[i].get_text(sort_col));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return sort_asc ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    }
    std::vector<ServerRecord> sorted;
    sorted.reserve(servers.size());
    // order holds each index exactly once, so no record is moved from twice. The keys were copied
    // out before this point.
    for (std::size_t i : order) sorted.push_back(std::move(servers[i]));
    servers = std::move(sorted);
}

// Equal keys give false in either direction. Text keys are built again on each call, which is why
// sort_servers computes its own once per record.
bool sorts_before(const ServerRecord& a, const ServerRecord& b, std::string_view sort_col,
                  bool sort_asc) {
    if (is_numeric_key(sort_col)) {
        const std::int64_t ka = a.get_int(sort_col).value_or(0),
                           kb = b.get_int(sort_col).value_or(0);
        return sort_asc ? ka < kb : kb < ka;
    }
    const std::string ka = lower_text(a.get_text(sort_col)), kb = lower_text(b.get_text(sort_col));
    return sort_asc ? ka < kb : kb < ka;
}

// Moves the list no further than needed. Offset 5 shows rows 5 to 15, so index 16 gives offset 6
// and index 3 gives offset 3. The index is not checked against the number of records.
int ensure_visible(int index, int scroll_offset) {
    if (index < scroll_offset) return index;
    if (index >= scroll_offset + VISIBLE_ROWS) return index - VISIBLE_ROWS + 1;
    return scroll_offset;
}

int wheel_scroll(int scroll_offset, int record_count, bool up) {
    if (up) return std::max(0, scroll_offset - 1);
    // With 15 records the last offset is 4; with 11 or fewer the inner max makes it 0 instead of a
    // negative number.
    return std::min(std::max(0, record_count - VISIBLE_ROWS), scroll_offset + 1);
}

// The right edge of a column belongs to the next one: x 49 is column 0 and x 50 is column 1. Only
// x is tested, so the caller has to make sure the point is in the header.
std::optional<int> column_at(int x) {
    for (int i = 0; i < static_cast<int>(COLUMNS.size()); ++i)
        if (COLUMNS[i].left <= x && x < COLUMNS[i].left + COLUMNS[i].width) return i;
    return std::nullopt;
}

// The early return is needed because division rounds towards zero and would put the 19 pixels
// above the area into row 0. The result counts from the top visible row; the scroll offset has to
// be added to reach a record.
std::optional<int> data_row_at(int y) {
    if (y < FIRST_ROW_Y) return std::nullopt;
    int row = (y - FIRST_ROW_Y) / ROW_HEIGHT;
    if (row >= VISIBLE_ROWS) return std::nullopt;
    return row;
}

std::string join_label(int selected_index, int selected_friend_index,
                       const std::vector<std::string>& friends,
                       const std::map<std::string, std::string>& active_friends) {
    // A selected friend who is active goes before a selected server. The bounds are tested before
    // the name is looked up, so an outdated index is harmless here.
    if (selected_friend_index >= 0 && selected_friend_index < static_cast<int>(friends.size()) &&
        active_friends.count(friends[selected_friend_index]))
        return "Join Friend";
    if (selected_index != -1) return "Join Server";
    return "Join";
}

std::string footer_totals(const std::vector<ServerRecord>& servers) {
    std::int64_t players = 0;
    for (const auto& s : servers) players += num_players(s);
    return footer_totals(servers.size(), players);
}

std::string footer_totals(std::size_t servers, std::int64_t players) {
    return "Servers: " + std::to_string(servers) + " | Players: " + std::to_string(players);
}

std::string header_label(const Column& column, std::string_view sort_col, bool sort_asc) {
    std::string label(column.label);
    // Columns with a header icon get no arrow even when the list is sorted by them. header_title
    // looks for these exact endings, space included, so both places must change together.
    if (column.header_icon.empty() && column.key == sort_col)
        label += sort_asc ? " \u25B2" : " \u25BC";
    return label;
}

HeaderTitle header_title(std::string_view label) {
    static constexpr std::string_view UP = " \u25B2", DOWN = " \u25BC";
    HeaderTitle title{std::string(label)};
    for (auto [suffix, arrow] : {std::pair{UP, SortArrow::up}, std::pair{DOWN, SortArrow::down}}) {
        // Both endings are compared with the original label, so at most one matches and only one
        // arrow is removed. The size test keeps the unsigned subtraction from wrapping on short
        // labels.
        if (label.size() >= suffix.size() && label.substr(label.size() - suffix.size()) == suffix) {
            title.text = std::string(label.substr(0, label.size() - suffix.size()));
            title.arrow = arrow;
        }
    }
    return title;
}

// Version "1.2" and nickname "Ann" give "Tarnwick [Version: 1.2 (Ann)]"; an empty nickname leaves
// out the brackets around it.
std::string make_version_text(std::string_view version, std::string_view nickname) {
    std::string text = "Tarnwick [Version: " + std::string(version);
    if (!nickname.empty()) text += " (" + std::string(nickname) + ")";
    return text + "]";
}

}  // namespace tarnwick::fear
