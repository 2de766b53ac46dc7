#pragma once
// Pictures from the program's resource folder for dialogs. A missing or unreadable file never
// stops a window: it gives no image, an empty bitmap, or no window icon.
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <optional>
#include <string_view>

namespace tarnwick::ui {

// The image at a path relative to the resource folder ("assets/icons/info.png").
std::optional<wxImage> load_resource_image(std::string_view relative);

// Whether a file exists at that relative path.
bool resource_exists(std::string_view relative);

// The image scaled to size x size with high-quality filtering; an empty bitmap when it cannot
// be loaded.
wxBitmap load_resource_bitmap(std::string_view relative, int size);

// Sets the window's icon from an .ico file; leaves it out silently when it cannot be loaded.
void set_resource_icon(wxTopLevelWindow& window, std::string_view relative);

}  // namespace tarnwick::ui
