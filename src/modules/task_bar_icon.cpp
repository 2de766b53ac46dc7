#include "modules/task_bar_icon.h"

#include <wx/taskbar.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

namespace tarnwick::ui {

bool show_task_bar_icon(wxTaskBarIcon& icon, const wxBitmapBundle& picture,
                        const wxString& tooltip) {
    const std::vector<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    const bool shown = icon.SetIcon(picture, tooltip);
    // The icon's own window is the one top-level window that was not there before.
    for (wxWindow* window : wxTopLevelWindows) {
        if (std::find(before.begin(), before.end(), window) != before.end()) continue;
        window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
            if (event.CanVeto()) event.Veto();
        });
    }
    return shown;
}

}  // namespace tarnwick::ui
