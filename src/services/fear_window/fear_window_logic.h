#pragma once
// The themed window's rules that need no window: layout, colours, row colours, mode names,
// sorting, scrolling and hit tests. The window applies what these return.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/browser/browser_session.h"
#include "services/discovery/server_display.h"
#include "services/discovery/server_record.h"

namespace tarnwick::fear {

// The themed window's lobby presence and update check: the heartbeat every
// HEARTBEAT_RETRY_PERIOD_MS from the start, every HEARTBEAT_PERIOD_MS once the silent start-up
// login succeeded; one update check at start.
SessionPolicy session_policy();

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const {
        return x <= px && px < x + width && y <= py && py < y + height;
    }
    int right() const { return x + width; }  // first column past the rectangle
    int bottom() const { return y + height - 1; }
    bool operator==(const Rect&) const = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba FONT_COLOR{186, 218, 217};
inline constexpr Rgba HOVER_COLOR{255, 255, 255};
inline constexpr Rgba TABLE_BG_COLOR{0, 0, 0, 128};
inline constexpr Rgba HEADER_BG_COLOR{50, 50, 50, 192};
inline constexpr Rgba FOOTER_BG_COLOR{50, 50, 50, 192};
inline constexpr Rgba SELECTION_COLOR{94, 18, 10, 200};
inline constexpr Rgba STRIPE_COLOR{20, 20, 20, 128};
inline constexpr Rgba AUTHV2_COLOR{255, 255, 255};
inline constexpr Rgba AUTHV1_COLOR = FONT_COLOR;
inline constexpr Rgba NO_AUTHV_COLOR{168, 191, 190};
inline constexpr Rgba MODDED_COLOR{165, 160, 150};
inline constexpr Rgba OTHER_GAME_COLOR{120, 130, 130};

inline constexpr int CLIENT_WIDTH = 800;
inline constexpr int CLIENT_HEIGHT = 600;
inline constexpr int VISIBLE_ROWS = 11;
inline constexpr int ROW_HEIGHT = 20;
inline constexpr Rect TABLE_RECT{20, 110, 760, (VISIBLE_ROWS + 1) * ROW_HEIGHT};
inline constexpr Rect HEADER_RECT{20, 110, 760, ROW_HEIGHT};
inline constexpr Rect FOOTER_RECT{20, 349, 760, 20};
inline constexpr Rect DETAILS_RECT{20, 380, 760, 534 - 380};
inline constexpr Rect STATUS_RECT{20, 575, 760, 20};
inline constexpr Rect INITIAL_VERSION_RECT{400, 575, 380, 20};
// Least room between the end of the status text and the version text.
inline constexpr int STATUS_VERSION_GAP = 10;
inline constexpr int FIRST_ROW_Y = 130;
inline constexpr int JOIN_RIGHT_EDGE = 780;
inline constexpr int JOIN_BUTTON_Y = 543;

struct Button {
    std::string key;
    std::string label;
    Rect rect;
};

// In hit-test order.
std::vector<Button> default_buttons();

struct Tab {
    std::string name;
    Rect rect;
};
std::vector<Tab> default_tabs();

struct Column {
    std::string_view label;
    int width;
    std::string_view key;
    std::string_view header_icon;  // empty for text columns
    int left;
};
inline constexpr std::array<Column, 8> COLUMNS{{
    {"", 30, "country_code", "globe", 20},
    {"", 30, "linux", "servers", 50},
    {"", 30, "password", "lock_header", 80},
    {"Server Name", 242, "hostname", "", 110},
    {"Ping", 60, "ping", "", 352},
    {"Players", 80, "numplayers", "", 412},
    {"Mode", 90, "gametype", "", 492},
    {"Map", 198, "mapname", "", 582},
}};

// Text colour of a server's row: other game version, modified variant, AuthV 2+, AuthV, none.
Rgba server_row_color(const ServerRecord& server);

// Sort key rules: counts and ping as whole numbers (anything else 0), other keys as lower-case
// text (missing = empty). Stable in both directions.
void sort_servers(std::vector<ServerRecord>& servers, std::string_view sort_col, bool sort_asc);
// Whether a goes before b in sort_servers' order.
bool sorts_before(const ServerRecord& a, const ServerRecord& b, std::string_view sort_col,
                  bool sort_asc);

// New scroll offset that shows index.
int ensure_visible(int index, int scroll_offset);
// One row per wheel event; up when the rotation is positive.
int wheel_scroll(int scroll_offset, int record_count, bool up);

// Column index under x in the header (x in window coordinates), if any.
std::optional<int> column_at(int x);
// Visible data row (0..10) under y, if y is inside the data area.
std::optional<int> data_row_at(int y);

// "Join Friend", "Join Server" or "Join".
std::string join_label(int selected_index, int selected_friend_index,
                       const std::vector<std::string>& friends,
                       const std::map<std::string, std::string>& active_friends);

// "Servers: n | Players: m", the players counted as player_count reads them.
std::string footer_totals(const std::vector<ServerRecord>& servers);
// The same text for counts kept as the list changes.
std::string footer_totals(std::size_t servers, std::int64_t players);

// Header label with the sort arrow for text columns.
std::string header_label(const Column& column, std::string_view sort_col, bool sort_asc);

// A header label's text and the sort arrow it ends with, if any. The shipped table face has no
// arrow glyphs, so the window draws the arrow as a triangle after the text.
enum class SortArrow { none, up, down };
struct HeaderTitle {
    std::string text;
    SortArrow arrow = SortArrow::none;
};
HeaderTitle header_title(std::string_view label);
// The drawn arrow: a triangle this wide and high, a space after the text, centred on the header.
inline constexpr int SORT_ARROW_WIDTH = 9;
inline constexpr int SORT_ARROW_HEIGHT = 5;

std::string make_version_text(std::string_view version, std::string_view nickname);

}  // namespace tarnwick::fear
