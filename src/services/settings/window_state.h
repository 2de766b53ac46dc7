#pragma once
// What a window remembers of itself between starts: where it was and how large, maximised or
// not, its sort, its details tab and (the classic window) its column widths. Kept in the
// settings file's own section, one key prefix per window. Values that do not read back are
// ignored, so a hand-edited or damaged entry only loses the remembered state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class ConfigManager;

inline constexpr std::string_view WINDOW_STATE_SECTION = "Window";

enum class WindowFace { themed, classic };

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct WindowState {
    // The outer frame in screen pixels; none: the window's own default place.
    std::optional<ScreenRect> frame;
    bool maximized = false;
    // A column key of the window; empty: its default sort.
    std::string sort_column;
    bool sort_ascending = false;
    // A tab name; empty: the first tab.
    std::string details_tab;
    // Column widths in device-independent pixels, in column order; empty: the defaults.
    std::vector<int> column_widths;
    bool operator==(const WindowState&) const = default;
};

WindowState read_window_state(const ConfigManager& config, WindowFace face);
// One write of the file; false when it could not be written.
bool save_window_state(ConfigManager& config, WindowFace face, const WindowState& state);

// Where a remembered frame may open on the screens there are now (their work areas): as it was
// when its title bar lies on one of them far enough to be grabbed, cut to that screen's size;
// none when no screen shows it any more (a monitor was unplugged, the resolution went down).
std::optional<ScreenRect> frame_on_screens(const ScreenRect& frame,
                                           const std::vector<ScreenRect>& screens);

}  // namespace tarnwick
