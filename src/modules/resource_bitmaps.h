#pragma once
// The one way pictures are loaded for windows and dialogs. A missing or damaged file never stops
// a window and never brings up the toolkit's error box: it gives no image, the null bitmap or no
// icon, and one log line per file.
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick::ui {

// The size the small pictures of assets/icons are shown at (buttons, list and status cells), in
// logical pixels.
inline constexpr int ICON_SIZE = 16;

// The picture in file (any format the toolkit reads); none when the file is missing or is not a
// readable image.
std::optional<wxImage> load_image_file(const std::filesystem::path& file);

// The picture as a bitmap, scaled to size x size with high-quality filtering unless it already
// is that size (at its own size when size is none); the null bitmap when it cannot be loaded.
wxBitmap load_bitmap_file(const std::filesystem::path& file, std::optional<int> size);

// The same for a path relative to the resource folder ("assets/icons/info.png").
std::optional<wxImage> load_resource_image(std::string_view relative);
wxBitmap load_resource_bitmap(std::string_view relative, int size);

// Whether a file exists at that relative path.
bool resource_exists(std::string_view relative);

// An .ico file from the resource folder; none when it cannot be loaded.
std::optional<wxIcon> load_resource_icon(std::string_view relative);
// Sets the window's icon from an .ico file; leaves it out when it cannot be loaded.
void set_resource_icon(wxTopLevelWindow& window, std::string_view relative);

}  // namespace tarnwick::ui
