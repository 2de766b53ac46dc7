/*
 * Turns what a window remembers into text values of one settings section and back, and decides
 * where a remembered frame may open on the present screens. Reading and saving build their setting
 * names with the same prefix function, so the two windows do not share a value. The reader judges
 * the values separately: a bad one falls back to its default, and a bad sort column takes its
 * direction with it. Fitting a frame to the screens is a separate step that needs no settings.
 */
#include "services/settings/window_state.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {

// Sizes no real screen reaches; anything larger is a damaged value.
constexpr int MAX_COORDINATE = 100'000;
constexpr int MAX_COLUMNS = 32;
constexpr std::size_t MAX_NAME_LENGTH = 32;
// How much of the title bar must show on a screen to be grabbed with the mouse.
constexpr int GRAB_WIDTH = 100;
constexpr int GRAB_HEIGHT = 20;
// Smallest size worth restoring.
constexpr int MIN_SIDE = 100;

std::string key(WindowFace face, std::string_view name) {
    return std::string(face == WindowFace::themed ? "themed_" : "classic_") + std::string(name);
}

// "a,b,c" as whole numbers within the bounds; none when any part is not one.
std::optional<std::vector<int>> numbers(std::string_view text, int low, int high,
                                        std::size_t most) {
    std::vector<int> values;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars takes no leading space or plus sign and reports overflow, and it must use up
        // the whole part. So "10, 20", "5x" and an empty part between two commas each refuse the
        // entire list.
        if (error != std::errc() || end != part.data() + part.size() || value < low ||
            value > high || values.size() == most)
            return std::nullopt;
        values.push_back(value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // Without this, "10,20," would pass as a complete list. A text that is empty from the
        // start skips the loop and gives an empty list, not none.
        if (text.empty()) return std::nullopt;
    }
    return values;
}

std::string joined(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// Letters, digits, spaces and "_": a column key or a tab name, nothing else.
bool plain_name(std::string_view text) {
    return !text.empty() && text.size() <= MAX_NAME_LENGTH &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == ' ';
           });
}

// Length shared by two stretches, 0 when they are apart or only touch: 0 to 100 against 60 to 160
// gives min(100, 160) - max(0, 60) = 40.
int overlap(int a, int a_length, int b, int b_length) {
    return std::max(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

}  // namespace

WindowState read_window_state(const ConfigManager& config, WindowFace face) {
    WindowState state;
    const auto text = [&](std::string_view name) {
        return config.get(WINDOW_STATE_SECTION, key(face, name)).value_or("");
    };
    // All four numbers may be negative at first, as x and y are on a screen left of or above the
    // main one; width and height then have to reach MIN_SIDE.
    if (auto frame = numbers(text("frame"), -MAX_COORDINATE, MAX_COORDINATE, 4);
        frame && frame->size() == 4 && (*frame)[2] >= MIN_SIDE && (*frame)[3] >= MIN_SIDE)
        state.frame = ScreenRect{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]};
    state.maximized = config.get_boolean(WINDOW_STATE_SECTION, key(face, "maximized"), false);
    if (const std::string column = text("sort_column"); plain_name(column)) {
        state.sort_column = column;
        state.sort_ascending =
            config.get_boolean(WINDOW_STATE_SECTION, key(face, "sort_ascending"), false);
    }
    if (const std::string tab = text("details_tab"); plain_name(tab)) state.details_tab = tab;
    if (auto widths = numbers(text("column_widths"), 1, MAX_COORDINATE, MAX_COLUMNS))
        state.column_widths = std::move(*widths);
    return state;
}

bool save_window_state(ConfigManager& config, WindowFace face, const WindowState& state) {
    std::vector<std::pair<std::string, std::string>> values;
    const ScreenRect frame = state.frame.value_or(ScreenRect{});
    // An absent frame is saved as an empty text, which numbers() turns into an empty list and the
    // reader's size test then ignores.
    values.emplace_back(key(face, "frame"),
                        state.frame ? joined({frame.x, frame.y, frame.width, frame.height}) : "");
    values.emplace_back(key(face, "maximized"), state.maximized ? "True" : "False");
    values.emplace_back(key(face, "sort_column"),
                        plain_name(state.sort_column) ? state.sort_column : "");
    values.emplace_back(key(face, "sort_ascending"), state.sort_ascending ? "True" : "False");
    values.emplace_back(key(face, "details_tab"),
                        plain_name(state.details_tab) ? state.details_tab : "");
    if (face == WindowFace::classic)
        values.emplace_back(key(face, "column_widths"), joined(state.column_widths));
    return config.set_many(WINDOW_STATE_SECTION, values);
}

std::optional<ScreenRect> frame_on_screens(const ScreenRect& frame,
                                           const std::vector<ScreenRect>& screens) {
    for (const ScreenRect& screen : screens) {
        // The title bar: the frame's top strip.
        const int across = overlap(frame.x, frame.width, screen.x, screen.width);
        const int down = overlap(frame.y, GRAB_HEIGHT, screen.y, screen.height);
        // A frame narrower than GRAB_WIDTH must show its full width. With x = -700 and width 800
        // on a screen starting at 0, exactly 100 pixels show and the frame stays; at -701 it does
        // not.
        if (across < std::min(GRAB_WIDTH, frame.width) || down < GRAB_HEIGHT) continue;
        ScreenRect placed = frame;
        placed.width = std::min(frame.width, screen.width);
        placed.height = std::min(frame.height, screen.height);
        // A frame larger than the screen it comes back to is cut to it and put wholly on it.
        if (placed.width != frame.width || placed.height != frame.height) {
            // The cut size never exceeds the screen, so the upper bound is never below the lower
            // one, as std::clamp requires.
            placed.x = std::clamp(frame.x, screen.x, screen.x + screen.width - placed.width);
            placed.y = std::clamp(frame.y, screen.y, screen.y + screen.height - placed.height);
        }
        return placed;
    }
    return std::nullopt;
}

}  // namespace tarnwick
