#pragma once
// Icons in the notification area.
#include <wx/bmpbndl.h>
#include <wx/string.h>

class wxTaskBarIcon;

namespace tarnwick::ui {

// icon.SetIcon(picture, tooltip). On Windows the toolkit keeps the icon with a hidden window of
// its own that only the icon deletes; a close request sent to every window of the program
// (taskkill, Task Manager's End task) would destroy it first and the icon then delete it a
// second time, so that window refuses close requests.
bool show_task_bar_icon(wxTaskBarIcon& icon, const wxBitmapBundle& picture,
                        const wxString& tooltip);

}  // namespace tarnwick::ui
