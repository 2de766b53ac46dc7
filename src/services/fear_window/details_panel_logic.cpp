/*
 * Works out what the details panel shows and where, as plain functions over records, indexes and
 * pixel values. The scroll limits rest on fixed row heights, and the information rows and their
 * limit have to agree on the number of fixed rows. For the message board, each message is wrapped
 * into lines with fixed tops, the resulting total height is carried into the scroll state, and
 * lines are then tested against that state, so a new layout has to be applied before its lines are
 * tested. The only state that changes between calls is the MessageScroll owned by the caller.
 */
#include "services/fear_window/details_panel_logic.h"

#include <algorithm>
#include <unordered_map>

#include "services/core/display_text.h"
#include "services/friends/friend_names.h"
#include "services/lobby/lobby_text.h"

namespace tarnwick::details {

namespace {

// C++ division rounds towards zero; this rounds down, so -5 / 2 gives -3 instead of -2. The
// quotient is lowered only when there is a remainder and the signs differ. b must not be 0.
int floor_div(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::string tab_label(std::string_view name, std::size_t lobby_players) {
    if (name == "Lobby") return "Lobby: [" + std::to_string(lobby_players) + "]";
    return std::string(name);
}

// Text wider than the tab starts left of it: width 100 and text 103 give floor(-3 / 2) = -2.
std::pair<int, int> tab_text_position(const Rect& tab, int text_width) {
    return {tab.x + floor_div(tab.width - text_width, 2),
            tab.y + floor_div(tab.height - TAB_TEXT_HEIGHT, 2)};
}

// A positive rotation lowers the offset: 120 gives -18 and -240 gives 36. Because of the rounding
// down, -60 already gives a full 18 while 60 gives 0.
int wheel_step(int rotation) {
    return -floor_div(rotation, WHEEL_NOTCH) * WHEEL_STEP;
}

// The inner max matters because callers pass content height minus visible height, which is
// negative for short content, and std::clamp needs its upper bound to be no less than the lower
// one.
int clamp_scroll(int offset, int maximum) {
    return std::clamp(offset, 0, std::max(0, maximum));
}

// Ten rows take 150 pixels, of which 62 are visible, so the limit is 88; four rows take 60 and
// give 0.
int list_scroll_max(std::size_t rows) {
    return std::max(0, LIST_ROW_HEIGHT * static_cast<int>(rows) - LIST_VISIBLE_HEIGHT);
}

// The 6 is the number of fixed rows server_info_rows pushes before the extra keys; change both
// together or the last rows cannot be scrolled into view. Four extra keys give 18 * 10 - 107 = 73.
int info_scroll_max(std::size_t extra_keys) {
    return std::max(0, INFO_ROW_HEIGHT * (6 + static_cast<int>(extra_keys)) - INFO_VISIBLE_HEIGHT);
}

// There is no upper limit here, so the row can lie past the end of the list and the caller has to
// check it. With y 470 and offset 18 the result is (14 + 18) / 15 = row 2.
std::optional<int> list_row_at(int y, int scroll_offset) {
    if (y < FIRST_LIST_ROW_Y) return std::nullopt;
    return floor_div(y - FIRST_LIST_ROW_Y + scroll_offset, LIST_ROW_HEIGHT);
}

bool row_above_clip(int top, int height, const Rect& clip) {
    return top + height < clip.y;
}

bool row_below_clip(int top, const Rect& clip) {
    return top > clip.bottom();
}

int count_friend_players(const PlayerList& players, const std::vector<std::string>& friends) {
    int count = 0;
    for (const auto& player : players) {
        if (const std::string_view name = player_name(player);
            !name.empty() && has_friend(friends, name))
            ++count;
    }
    return count;
}

// The pointer refers into the vector, so it must not be kept across a change that moves or removes
// records.
const ServerRecord* selected_server(const std::vector<ServerRecord>& servers, int selected_index) {
    if (selected_index < 0 || selected_index >= static_cast<int>(servers.size())) return nullptr;
    return &servers[selected_index];
}

bool can_add_selected(const ServerRecord* server, int selected_player_index) {
    return server && selected_player_index >= 0 &&
           selected_player_index < static_cast<int>(server->players().size());
}

bool can_remove_friend(const std::vector<std::string>& friends, int selected_friend_index) {
    return selected_friend_index >= 0 && selected_friend_index < static_cast<int>(friends.size());
}

// Adding a key to shown_elsewhere hides its row in the Server Info tab and shortens that list's
// scroll range.
std::vector<std::string> extra_info_keys(const ServerRecord& server) {
    static const std::vector<std::string_view> shown_elsewhere{
        "hostname", "mapname", "gametype", "numplayers", "maxplayers", "password",     "linux",
        "players",  "options", "ip",       "port",       "country",    "country_code", "ping"};
    std::vector<std::string> keys;
    for (const auto& key : server.keys())
        if (std::find(shown_elsewhere.begin(), shown_elsewhere.end(), key) == shown_elsewhere.end())
            keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string cut_info_value(std::string_view value) {
    // Count characters, not bytes, so a cut never splits one.
    std::vector<std::size_t> starts;
    // UTF-8 continuation bytes have 10 as their top two bits; every other byte is taken as the
    // start of a character, and its byte offset is noted.
    for (std::size_t i = 0; i < value.size(); ++i)
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= INFO_VALUE_MAX_CHARS) return std::string(value);
    // starts[57] is the offset of the 58th character, so 57 stay and the dots bring the text to
    // 60. The index exists because more than 60 starts were found.
    return std::string(value.substr(0, starts[INFO_VALUE_CUT_CHARS])) + "...";
}

std::vector<InfoRow> server_info_rows(const ServerRecord& server) {
    std::vector<InfoRow> rows;
    rows.push_back({"Server Name", server_name(server), is_locked(server) ? "lock" : "open"});
    rows.push_back({"Location", themed_country_name(server), "flag"});
    bool on_linux = is_linux_server(server);
    rows.push_back({"OS", on_linux ? "Linux" : "Windows", on_linux ? "linux" : "windows"});
    rows.push_back({"Game Type", game_type(server), ""});
    rows.push_back({"Map", map_name(server), ""});
    rows.push_back({"Address", server_address_key(server), ""});
    for (const auto& key : extra_info_keys(server))
        rows.push_back({key + ":", cut_info_value(server.get_text(key)), ""});
    return rows;
}

// The words are views into text, which therefore has to stay alive during the call. Two spaces in
// a row yield an empty word that is kept as one more space, and an empty text yields one line
// holding a single space.
std::vector<std::string> wrap_message(std::string_view text, int max_width,
                                      const TextWidth& width) {
    // Each word is measured once and line widths are summed: measuring the growing line for
    // every word made a long message cost seconds per paint.
    std::unordered_map<std::string_view, int> word_widths;
    std::vector<std::string> lines;
    std::string current;
    int current_width = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t space = text.find(' ', start);
        std::string_view word =
            text.substr(start, space == std::string_view::npos ? text.npos : space - start);
        auto [it, added] = word_widths.try_emplace(word, 0);
        if (added) {
            std::string piece(word);
            piece += ' ';
            it->second = width(piece);
        }
        // The measured width includes the trailing space, and an exact fit stays on the line: with
        // a limit of 350, words of 200 and 150 share a line and the next one starts a new line.
        if (current_width + it->second > max_width) {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is built.
            current.clear();
            current_width = 0;
        }
        current.append(word);
        current += ' ';
        current_width += it->second;
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

MessageLayout layout_messages(const std::vector<LobbyMessage>& messages, const TextWidth& width) {
    MessageLayout layout;
    // The size is compared first because the subtraction is unsigned and would wrap around for a
    // short list. Twelve messages start at index 2.
    std::size_t first = messages.size() > MESSAGES_SHOWN ? messages.size() - MESSAGES_SHOWN : 0;
    int y = 0;
    for (std::size_t i = first; i < messages.size(); ++i) {
        const LobbyMessage& message = messages[i];
        MessageLine header;
        // Appended piece by piece: GCC 12 reports a false -Wrestrict inside the standard
        // library for "literal" + std::string&& at -O2.
        header.text = "[";
        header.text += format_lobby_timestamp(message.timestamp);
        header.text += "] ";
        header.text += single_line_text(message.player);
        header.text += ':';
        header.top = y;
        header.header = true;
        layout.lines.push_back(header);
        y += MESSAGE_LINE_HEIGHT;
        // References are decoded before single_line_text runs, so it also sees the characters they
        // stood for.
        for (auto& text : wrap_message(single_line_text(decode_html_references(message.message)),
                                       MESSAGE_WRAP_WIDTH, width)) {
            MessageLine line;
            line.text = std::move(text);
            line.top = y;
            layout.lines.push_back(std::move(line));
            y += MESSAGE_LINE_HEIGHT;
        }
        MessageLine gap;
        gap.top = y;
        gap.height = MESSAGE_GAP;
        gap.gap = true;
        layout.lines.push_back(gap);
        // A message wrapped into two lines takes 15 + 2 * 15 + 5 = 50 pixels.
        y += MESSAGE_GAP;
        ++layout.message_count;
    }
    layout.total_height = y;
    return layout;
}

void apply_message_layout(MessageScroll& scroll, const MessageLayout& layout) {
    scroll.total_height = layout.total_height;
    // A count that is the same or smaller leaves the user's offset to the clamp below. With 150
    // pixels of lines and 82 visible, a jump sets the offset to 68.
    if (layout.message_count > scroll.last_count) {
        scroll.offset = layout.total_height > scroll.visible_height
                            ? layout.total_height - scroll.visible_height
                            : 0;
        scroll.last_count = layout.message_count;
    }
    scroll.offset = clamp_scroll(scroll.offset, layout.total_height - scroll.visible_height);
}

// Partly visible lines count. At offset 15 a line covering 0 to 14 is out, since 0 + 15 is not
// greater than 15.
bool message_line_visible(const MessageLine& line, const MessageScroll& scroll) {
    return line.top + line.height > scroll.offset &&
           line.top < scroll.offset + scroll.visible_height;
}

}  // namespace tarnwick::details
