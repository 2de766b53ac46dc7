#pragma once
// Where a top-level window first appears.
#include <wx/toplevel.h>

namespace tarnwick::ui {

// Makes the position the window was given (centred) hold when it is first shown. The toolkit
// holds back the show of a process's first window under a window manager until it has learnt
// the size of the manager's frames, and the position given before is lost on the way: the
// window lands in the screen's top-left corner. A move made as it shows is not lost. Elsewhere
// the move changes nothing.
void keep_position_when_shown(wxTopLevelWindow& window);

}  // namespace tarnwick::ui
