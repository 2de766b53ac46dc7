#include "ui_screenshot.h"

#include <wx/app.h>
#include <wx/image.h>

#ifdef __WXMSW__
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <chrono>
#include <thread>

namespace tarnwick::test {

namespace {

// Lets GTK run a few frames: it paints on its frame clock, not when asked.
void let_paint() {
    for (int i = 0; i < 10; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

bool save_window_screenshot(wxWindow* window, const std::filesystem::path& file) {
    if (!window || !window->IsShownOnScreen()) return false;
    window->Raise();
    window->Refresh();
    window->Update();
    let_paint();
    const wxRect area = window->GetScreenRect();
    if (area.IsEmpty()) return false;

#ifdef __WXMSW__
    // The screen as Windows composes it (under Wine, read back from the X server).
    wxBitmap bitmap(area.width, area.height, 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        if (!memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y)) return false;
    }
    const wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) return false;
#else
    // Read straight from the server: the toolkit's screen DC may hand back an older picture.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const int x = std::max(0, area.x), y = std::max(0, area.y);
    const int width = std::min(area.width, DisplayWidth(display, screen) - x);
    const int height = std::min(area.height, DisplayHeight(display, screen) - y);
    XImage* shot = width > 0 && height > 0 ? XGetImage(display, RootWindow(display, screen), x, y,
                                                       width, height, AllPlanes, ZPixmap)
                                           : nullptr;
    if (!shot) {
        XCloseDisplay(display);
        return false;
    }
    wxImage image(width, height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const unsigned long pixel = XGetPixel(shot, col, row);
            image.SetRGB(col, row, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
        }
    XDestroyImage(shot);
    XCloseDisplay(display);
#endif

    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return image.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG);
}

}  // namespace tarnwick::test
