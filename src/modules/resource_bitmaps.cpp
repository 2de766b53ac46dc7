/*
 * Loads pictures and icons from disk for windows and turns a failed load into an empty result plus
 * a log line. Bitmaps are built from load_image_file's result, and the resource variants first
 * turn their relative path into a full one with ruta_relativa. Icons are read by wxIcon directly
 * and so repeat the file check. Both ways share one set of reported files.
 */
#include "modules/resource_bitmaps.h"

#include <wx/log.h>

#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "platform/utf8_path.h"
#include "services/core/log.h"
#include "services/core/resource_paths.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

namespace {

wxString wx_path(const fs::path& path) {
    return wxString::FromUTF8(platform::path_to_utf8(path));
}

// A flag or icon asked for again and again is reported once.
void log_failure_once(const fs::path& file, std::string_view reason) {
    // Never emptied, so a file gets one line per run even if it later fails for another reason.
    static std::mutex mutex;
    static std::set<fs::path> reported;
    {
        // Held for the set only: the log line is written after the lock is released.
        std::lock_guard lock(mutex);
        if (!reported.insert(file).second) return;
    }
    log_line("Error loading image from " + platform::path_for_message(file) + ": " +
             std::string(reason));
}

}  // namespace

std::optional<wxImage> load_image_file(const fs::path& file) {
    try {
        // With an error code the check does not throw; a path that cannot be examined counts as
        // not found.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            log_failure_once(file, "file not found");
            return std::nullopt;
        }
        wxLogNull quiet;  // a damaged file is logged here, not shown in a box
        wxImage image;
        if (image.LoadFile(wx_path(file)) && image.IsOk()) return image;
        log_failure_once(file, "not a readable image");
    } catch (const std::exception& e) {
        log_failure_once(file, e.what());
    }
    return std::nullopt;
}

wxBitmap load_bitmap_file(const fs::path& file, std::optional<int> size) {
    std::optional<wxImage> image = load_image_file(file);
    if (!image) return wxNullBitmap;
    // Proportions are not kept: with size 16, a 32x16 picture becomes 16x16, while a 16x16 one
    // skips the rescaling.
    if (size && (image->GetWidth() != *size || image->GetHeight() != *size))
        image->Rescale(*size, *size, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(*image);
}

std::optional<wxImage> load_resource_image(std::string_view relative) {
    return load_image_file(ruta_relativa(relative));
}

wxBitmap load_resource_bitmap(std::string_view relative, int size) {
    return load_bitmap_file(ruta_relativa(relative), size);
}

bool resource_exists(std::string_view relative) {
    std::error_code ec;
    return fs::is_regular_file(ruta_relativa(relative), ec);
}

std::optional<wxIcon> load_resource_icon(std::string_view relative) {
    const fs::path file = ruta_relativa(relative);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        log_failure_once(file, "file not found");
        return std::nullopt;
    }
    wxLogNull quiet;
    wxIcon icon(wx_path(file), wxBITMAP_TYPE_ICO);
    if (icon.IsOk()) return icon;
    log_failure_once(file, "not a readable icon");
    return std::nullopt;
}

void set_resource_icon(wxTopLevelWindow& window, std::string_view relative) {
    if (std::optional<wxIcon> icon = load_resource_icon(relative)) window.SetIcon(*icon);
}

}  // namespace tarnwick::ui
