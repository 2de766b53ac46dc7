#pragma once
// A window's remembered frame applied to it and read back from it; the rules (what is kept,
// which screens still show it) are window-free in services/settings/window_state.
#include <wx/toplevel.h>

#include <vector>

#include "services/settings/window_state.h"

namespace tarnwick::ui {

// The work areas of the screens there are now.
std::vector<ScreenRect> screen_work_areas();

// Puts the window where state says when a screen still shows that place (its size too when it
// can be resized), maximised when it was; otherwise leaves it where it is. Call before the
// window is first shown; true when it was moved (see keep_position_when_shown).
bool apply_window_frame(wxTopLevelWindow& window, const WindowState& state, bool resizable);

// The window's frame and maximised state into state. A minimised or maximised window keeps the
// frame it had before, so it comes back to its normal place.
void read_window_frame(const wxTopLevelWindow& window, WindowState& state);

}  // namespace tarnwick::ui
