#pragma once
// Window tests only: a picture of a window as it stands on the (Xvfb) screen, for people to look
// at. Header-only so any window test can use it.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/window.h>

#include <filesystem>

namespace tarnwick::test {

// Repaints the window, copies its screen area into a PNG file (folders made as needed).
inline bool save_window_screenshot(wxWindow* window, const std::filesystem::path& file) {
    if (!window || !window->IsShownOnScreen()) return false;
    window->Raise();
    window->Refresh();
    window->Update();
    wxTheApp->Yield(true);
    const wxRect area = window->GetScreenRect();
    if (area.IsEmpty()) return false;
    wxBitmap bitmap(area.width, area.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return bitmap.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG);
}

}  // namespace tarnwick::test
