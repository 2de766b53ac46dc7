#pragma once
// Asks a program's top-level windows to close, as a window manager's close button does
// (WM_DELETE_WINDOW), on the display in DISPLAY. Window tests only.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick::test {

// The number of windows of process pid that were asked to close (0 when none was found or there
// is no display).
int close_windows_of_process(pid_t pid);

// The titles of the program's top-level windows that are shown on the display.
std::vector<std::string> shown_window_titles_of_process(pid_t pid);

// Asks the program's shown top-level window with this title to close; false when there is none.
bool close_window_of_process(pid_t pid, const std::string& title);

}  // namespace tarnwick::test
