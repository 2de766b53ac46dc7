#pragma once
// The themed window's details panel without a window: its geometry, colours, scroll rules, the
// friends order, the server information rows, the can-act rules of its buttons and the message
// board layout. The panel paints and hit-tests with what these return.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_record.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick::details {

using fear::Rect;
using fear::Rgba;

// ---- Colours ----
inline constexpr Rgba FONT_COLOR = fear::FONT_COLOR;
inline constexpr Rgba HOVER_COLOR = fear::HOVER_COLOR;
inline constexpr Rgba LABEL_COLOR{251, 228, 45};
inline constexpr Rgba ONLINE_COLOR{100, 255, 100};
inline constexpr Rgba SELECTION_COLOR{94, 18, 10, 200};
inline constexpr Rgba HEADER_BG_COLOR{50, 50, 50, 192};
inline constexpr Rgba BORDER_COLOR{186, 218, 217};
inline constexpr Rgba PANEL_FILL_COLOR{30, 30, 30, 92};
inline constexpr Rgba ACTIVE_TAB_COLOR{50, 50, 50, 192};
inline constexpr Rgba INACTIVE_TAB_COLOR{16, 26, 29, 192};
inline constexpr Rgba FRIEND_PLAYER_COLOR{0, 255, 0};
inline constexpr Rgba DISABLED_COLOR{100, 100, 100};
inline constexpr Rgba REMOVE_FAVORITE_COLOR{255, 100, 100};
inline constexpr Rgba ADD_FAVORITE_COLOR{100, 255, 100};
inline constexpr Rgba MESSAGE_HEADER_COLOR{255, 255, 100};

// ---- Sizes ----
inline constexpr int HEADER_HEIGHT = 27;
inline constexpr int TAB_HEIGHT = 27;
inline constexpr int LIST_ROW_HEIGHT = 15;
inline constexpr int INFO_ROW_HEIGHT = 18;
inline constexpr int WHEEL_NOTCH = 120;
inline constexpr int WHEEL_STEP = 18;
inline constexpr int TAB_TEXT_HEIGHT = 15;

// ---- Geometry, all derived from the window's details rectangle D ----
inline constexpr Rect D = fear::DETAILS_RECT;
// The content area below the tabs.
inline constexpr Rect R{D.x, D.y + 26, D.width, D.height - 27};
inline constexpr int X0 = R.x + 10;  // 30
inline constexpr int Y0 = R.y + 10;  // 416

// Players tab.
inline constexpr int PLAYER_LIST_WIDTH = 360;
inline constexpr int FRIENDS_X = X0 + 380;  // 410
inline constexpr int FRIENDS_WIDTH = 240;
inline constexpr int LIST_TITLE_Y = R.y + 30;  // 436
inline constexpr Rect PLAYER_TITLE_RECT{X0, LIST_TITLE_Y, PLAYER_LIST_WIDTH, 20};
inline constexpr Rect PLAYER_OUTLINE_RECT{X0, LIST_TITLE_Y, PLAYER_LIST_WIDTH,
                                          R.height - 27 - 32 + 20};
inline constexpr int FIRST_LIST_ROW_Y = D.y + HEADER_HEIGHT + 49;  // 456
inline constexpr Rect PLAYER_ROWS_CLIP{X0, FIRST_LIST_ROW_Y, PLAYER_LIST_WIDTH, 66};
inline constexpr Rect FRIENDS_TITLE_RECT{FRIENDS_X, LIST_TITLE_Y, FRIENDS_WIDTH, 20};
inline constexpr Rect FRIENDS_OUTLINE_RECT{FRIENDS_X, LIST_TITLE_Y, FRIENDS_WIDTH,
                                           PLAYER_OUTLINE_RECT.height};
inline constexpr Rect FRIENDS_ROWS_CLIP{FRIENDS_X, FIRST_LIST_ROW_Y, FRIENDS_WIDTH, 66};
inline constexpr Rect ADD_SELECTED_RECT{660, 436, 105, 24};
inline constexpr Rect ADD_BY_NAME_RECT{660, 466, 105, 24};
inline constexpr Rect REMOVE_FRIEND_RECT{660, 496, 105, 24};
inline constexpr int BUTTON_TEXT_DY = 4;
// Visible height of a list: D.height - 27 - 27 - 28 - 10.
inline constexpr int LIST_VISIBLE_HEIGHT = D.height - 27 - 27 - 28 - 10;  // 62

// Server Info tab.
inline constexpr Rect ADD_SERVER_RECT{R.width - 260, Y0 - 5, 240, 24};  // (500, 411)
inline constexpr Rect FAV_SERVER_RECT{R.width - 260, Y0 + 25, 240, 24};
inline constexpr Rect COPY_LINK_RECT{R.width - 260, Y0 + 55, 240, 24};
inline constexpr int INFO_BUTTON_TEXT_DX = 20;
// The player-count history under the two buttons: the busiest hour over the last day's chart.
inline constexpr Rect HISTORY_RECT{FAV_SERVER_RECT.x + INFO_BUTTON_TEXT_DX, Y0 + 55,
                                   FAV_SERVER_RECT.width - INFO_BUTTON_TEXT_DX,
                                   R.y + R.height - 5 - (Y0 + 55)};
inline constexpr Rect INFO_ROWS_CLIP{X0, Y0, R.width / 2, R.height - 20};
inline constexpr int INFO_VALUE_X = X0 + 100;  // 130
inline constexpr int INFO_ICON_GAP = 8;
// The rows' clip is 107 high; scrolling stops when the last row is fully in it.
inline constexpr int INFO_VISIBLE_HEIGHT = INFO_ROWS_CLIP.height;
inline constexpr std::size_t INFO_VALUE_MAX_CHARS = 60;
inline constexpr std::size_t INFO_VALUE_CUT_CHARS = 57;

// Options tab.
inline constexpr Rect OPTIONS_TITLE_RECT{X0, Y0 + 25, 740, 20};
inline constexpr Rect OPTIONS_OUTLINE_RECT{X0, Y0 + 25, 740, R.height - 45};
inline constexpr Rect OPTIONS_ROWS_CLIP{X0, Y0 + 45, 740, 62};
inline constexpr int OPTION_VALUE_X = 254;
inline constexpr int OPTIONS_VISIBLE_HEIGHT = D.height - 27 - 65;  // 62

// Lobby tab.
inline constexpr int LOBBY_LIST_WIDTH = 350;
inline constexpr int MESSAGE_BOARD_X = X0 + 380;  // 410
inline constexpr int MESSAGE_BOARD_WIDTH = 360;
inline constexpr Rect LOBBY_PLAYER_BOX{X0, Y0 + 25, LOBBY_LIST_WIDTH, R.height - 20 - 25};
inline constexpr Rect MESSAGE_BOARD_RECT{MESSAGE_BOARD_X, Y0 + 25, MESSAGE_BOARD_WIDTH,
                                         R.height - 20 - 25};
inline constexpr int LOBBY_PLAYER_ROW_HEIGHT = 20;
inline constexpr int MESSAGE_LINE_HEIGHT = 15;
inline constexpr int MESSAGE_GAP = 5;
inline constexpr int MESSAGE_WRAP_WIDTH = 350;
inline constexpr std::size_t MESSAGES_SHOWN = 10;

// ---- Tabs ----

// The text of a tab: its name, or "Lobby: [n]".
std::string tab_label(std::string_view name, std::size_t lobby_players);
// Where centred text of the given size goes in a tab (divisions rounded down).
std::pair<int, int> tab_text_position(const Rect& tab, int text_width);

// ---- Scrolling ----

// Pixels to add to an offset for one wheel event: -floor(rotation / 120) * 18.
int wheel_step(int rotation);
// offset clamped to [0, max(0, maximum)].
int clamp_scroll(int offset, int maximum);
// Largest offset of a 15-pixel list in the Players or Options tab.
int list_scroll_max(std::size_t rows);
// Largest offset of the Server Info rows, with extra_keys rows after the six fixed ones.
int info_scroll_max(std::size_t extra_keys);

// Row under y of a 15-pixel list whose first row starts at FIRST_LIST_ROW_Y, or none above it.
std::optional<int> list_row_at(int y, int scroll_offset);

// Visibility of a row of the given height against a clip rectangle: rows whose bottom is above
// the clip are skipped; rows whose top is below it end the drawing.
bool row_above_clip(int top, int height, const Rect& clip);
bool row_below_clip(int top, const Rect& clip);

// ---- Players and friends ----
// Players of the list whose name is a friend's, ignoring case.
int count_friend_players(const PlayerList& players, const std::vector<std::string>& friends);

// The selected server, or null for none or an index past the end.
const ServerRecord* selected_server(const std::vector<ServerRecord>& servers, int selected_index);

// "+ Add selected" acts with a server and one of its player rows selected.
bool can_add_selected(const ServerRecord* server, int selected_player_index);
// "- Remove" acts with a friend row selected.
bool can_remove_friend(const std::vector<std::string>& friends, int selected_friend_index);

// ---- Server Info ----

struct InfoRow {
    std::string label;
    std::string value;
    // "lock" (with "open" as fallback), "open", "linux", "windows", "flag" or empty.
    std::string icon;
};

// Keys shown after the six fixed rows, sorted by character codes.
std::vector<std::string> extra_info_keys(const ServerRecord& server);
// The first 57 characters and "..." for a text longer than 60 characters (UTF-8 aware).
std::string cut_info_value(std::string_view value);
// The six fixed rows and one per extra key.
std::vector<InfoRow> server_info_rows(const ServerRecord& server);

// ---- Lobby message board ----

struct MessageLine {
    std::string text;
    int top = 0;
    int height = MESSAGE_LINE_HEIGHT;
    bool header = false;  // drawn in MESSAGE_HEADER_COLOR, else FONT_COLOR
    bool gap = false;     // the space after a message, never drawn
};

struct MessageLayout {
    std::vector<MessageLine> lines;
    int total_height = 0;
    std::size_t message_count = 0;
};

using TextWidth = std::function<int(const std::string&)>;

// Word wrap of the board: words split at single spaces, each followed by a space; a word that
// does not fit ends the current line, even an empty one.
std::vector<std::string> wrap_message(std::string_view text, int max_width, const TextWidth& width);

// Lines of the last ten messages: a local-time header, the decoded text wrapped, a 5-pixel gap.
MessageLayout layout_messages(const std::vector<LobbyMessage>& messages, const TextWidth& width);

struct MessageScroll {
    int offset = 0;
    int total_height = 0;
    int visible_height = MESSAGE_BOARD_RECT.height;
    std::size_t last_count = 0;
};

// Jumps to the end while the number of shown messages grows, then clamps.
void apply_message_layout(MessageScroll& scroll, const MessageLayout& layout);

// The line overlaps [offset, offset + visible height).
bool message_line_visible(const MessageLine& line, const MessageScroll& scroll);

}  // namespace tarnwick::details
