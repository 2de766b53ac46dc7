#pragma once
// Window tests only: a picture of a window as it stands on the (Xvfb) screen, for people to look
// at.
#include <wx/window.h>

#include <filesystem>

namespace tarnwick::test {

// Lets the window repaint, then copies its screen area (read from the X server, or from the
// Windows screen) into a PNG file
// (folders made as needed). False when the window is not shown or nothing could be read.
bool save_window_screenshot(wxWindow* window, const std::filesystem::path& file);

}  // namespace tarnwick::test
