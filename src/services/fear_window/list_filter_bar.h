#pragma once
// The themed window's filter bar: a text field with the filter's switches, drawn over the table's
// header row while it is open, and a small marker on the header while a filter is applied and the
// bar is closed. Geometry, hit tests, labels, the ping limit's steps and the editing of the text;
// the window draws and applies them.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/fear_window/fear_window_logic.h"
#include "services/filter/server_filter.h"

namespace tarnwick::fear {

// The bar covers exactly the header row: nothing the window places moves.
inline constexpr Rect FILTER_BAR_RECT = HEADER_RECT;

enum class FilterControl { field, hide_empty, hide_full, hide_password, ping, close };

struct FilterBarItem {
    FilterControl control;
    Rect rect;
    std::string_view label = {};  // a switch's; the ping limit's is made from the limit
    char alt_key = 0;             // with Alt, toggles the control while the bar is open
};

// Left to right: the text field, the three switches, the ping limit, the close box.
inline constexpr std::array<FilterBarItem, 6> FILTER_BAR_ITEMS{{
    {FilterControl::field, {20, 110, 376, 20}},
    {FilterControl::hide_empty, {400, 110, 88, 20}, "Hide empty", 'E'},
    {FilterControl::hide_full, {492, 110, 80, 20}, "Hide full", 'F'},
    {FilterControl::hide_password, {576, 110, 92, 20}, "Hide locked", 'P'},
    {FilterControl::ping, {672, 110, 84, 20}, {}, 'L'},
    {FilterControl::close, {760, 110, 20, 20}},
}};

const Rect& filter_bar_rect(FilterControl control);
// The control Alt and key_code (an upper-case letter) toggles; none for other keys.
std::optional<FilterControl> filter_control_for_alt_key(int key_code);
// The part of the open bar under (x, y), if any.
std::optional<FilterControl> filter_control_at(int x, int y);

// Shown at the header's right end while a filter is applied and the bar is closed; a click on it
// opens the bar.
inline constexpr Rect FILTER_MARKER_RECT{700, 111, 78, 18};
inline constexpr std::string_view FILTER_MARKER_TEXT = "Filter on";

// The open bar's fill hides the column titles under it; switches that are on take the selection's
// fill. Prompt, placeholder and switches that are off are dimmed.
inline constexpr Rgba FILTER_BAR_COLOR{12, 16, 18, 240};
inline constexpr Rgba FILTER_DIM_COLOR{120, 140, 140};
// The player a row was found by, after the server's name.
inline constexpr Rgba FILTER_MATCH_COLOR{150, 172, 171};

inline constexpr std::string_view FILTER_PROMPT_TEXT = "Filter:";
inline constexpr std::string_view FILTER_PLACEHOLDER_TEXT = "name, map, mode or player";
// The close box's label.
inline constexpr std::string_view FILTER_CLOSE_TEXT = "\u00D7";

// The label of a switch or of the ping limit; empty for the field and the close box.
std::string filter_control_label(FilterControl control, const ServerFilter& filter);
// Whether a switch (or the ping limit) is on.
bool filter_control_on(FilterControl control, const ServerFilter& filter);

// The filter after a click on control (the field and the close box change nothing).
ServerFilter toggled(ServerFilter filter, FilterControl control);

// Typed or pasted text added to the filter text: line breaks and tabs become spaces, other
// control characters are dropped, and the result is cut at FILTER_TEXT_MAX on a character
// boundary.
std::string append_filter_text(std::string_view text, std::string_view addition);
// The text without its last character (a whole UTF-8 sequence).
std::string erase_last_character(std::string_view text);

}  // namespace tarnwick::fear
