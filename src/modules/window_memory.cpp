#include "modules/window_memory.h"

#include <wx/display.h>

namespace tarnwick::ui {

std::vector<ScreenRect> screen_work_areas() {
    std::vector<ScreenRect> screens;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect area = wxDisplay(i).GetClientArea();
        screens.push_back({area.x, area.y, area.width, area.height});
    }
    return screens;
}

bool apply_window_frame(wxTopLevelWindow& window, const WindowState& state, bool resizable) {
    bool moved = false;
    if (state.frame) {
        ScreenRect wanted = *state.frame;
        if (!resizable) {
            const wxSize size = window.GetSize();
            wanted.width = size.x;
            wanted.height = size.y;
        }
        if (const auto placed = frame_on_screens(wanted, screen_work_areas())) {
            if (resizable)
                window.SetSize(placed->x, placed->y, placed->width, placed->height);
            else
                window.Move(placed->x, placed->y);
            moved = true;
        }
    }
    if (state.maximized && resizable) window.Maximize(true);
    return moved;
}

void read_window_frame(const wxTopLevelWindow& window, WindowState& state) {
    state.maximized = window.IsMaximized();
    if (window.IsIconized() || window.IsMaximized()) return;
    const wxRect rect = window.GetRect();
    state.frame = ScreenRect{rect.x, rect.y, rect.width, rect.height};
}

}  // namespace tarnwick::ui
