#include "modules/resource_bitmaps.h"

#include <wx/icon.h>
#include <wx/log.h>

#include <filesystem>

#include "platform/utf8_path.h"
#include "services/discovery/geolocator.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

namespace {

wxString wx_path(const fs::path& path) {
    return wxString::FromUTF8(platform::path_to_utf8(path));
}

}  // namespace

bool resource_exists(std::string_view relative) {
    std::error_code ec;
    return fs::is_regular_file(ruta_relativa(relative), ec);
}

std::optional<wxImage> load_resource_image(std::string_view relative) {
    if (!resource_exists(relative)) return std::nullopt;
    wxLogNull quiet;  // an unreadable file is left out, not reported in a box
    wxImage image;
    if (!image.LoadFile(wx_path(ruta_relativa(relative))) || !image.IsOk()) return std::nullopt;
    return image;
}

wxBitmap load_resource_bitmap(std::string_view relative, int size) {
    std::optional<wxImage> image = load_resource_image(relative);
    if (!image) return wxBitmap();
    if (image->GetWidth() != size || image->GetHeight() != size)
        image->Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(*image);
}

void set_resource_icon(wxTopLevelWindow& window, std::string_view relative) {
    if (!resource_exists(relative)) return;
    wxLogNull quiet;
    wxIcon icon(wx_path(ruta_relativa(relative)), wxBITMAP_TYPE_ICO);
    if (icon.IsOk()) window.SetIcon(icon);
}

}  // namespace tarnwick::ui
