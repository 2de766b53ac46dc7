#pragma once
// Asks a program's top-level windows to close, as a window manager's close button does
// (WM_DELETE_WINDOW), on the display in DISPLAY. Window tests only.
#include <sys/types.h>

namespace tarnwick::test {

// The number of windows of process pid that were asked to close (0 when none was found or there
// is no display).
int close_windows_of_process(pid_t pid);

}  // namespace tarnwick::test
