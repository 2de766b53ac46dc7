/*
 * Makes the themed window's fonts from system faces or from files under assets/fonts, then fits
 * their sizes to the window's pixel layout. A file must be registered before its face name can be
 * found: shipped_menu_font relies on the caller having done so, while table_font does it itself.
 * The two sizing functions take a font by value and return the adjusted one.
 */
#include "modules/fear_window/fear_fonts.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/fontenum.h>
#include <wx/log.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "services/core/resource_paths.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

bool register_private_font(const std::string& filename) {
    static std::map<std::string, bool> registered;
    const fs::path file = ruta_relativa("assets/fonts/" + filename);
    auto it = registered.find(file.string());
    if (it != registered.end()) return it->second;
    std::error_code ec;
    bool ok = false;
    if (fs::is_regular_file(file, ec)) {
        wxLogNull quiet;
        ok = wxFont::AddPrivateFont(wxString::FromUTF8(file.string()));
    }
    // A failure is remembered too, so a file added while the program runs goes unnoticed until the
    // next start.
    registered.emplace(file.string(), ok);
    return ok;
}

void register_shipped_fonts() {
    register_private_font(SHIPPED_MENU_FONT_FILE);
    register_private_font(SHIPPED_TABLE_FONT_FILE);
}

bool face_available(const wxString& face) {
    return wxFontEnumerator::IsValidFacename(face);
}

wxFont shipped_menu_font(int size) {
    return wxFont(wxFontInfo(size).FaceName(SHIPPED_MENU_FACE).Weight(wxFONTWEIGHT_MEDIUM));
}

wxFont table_font(int size) {
    wxString face;
    if (face_available(TABLE_FACE))
        face = TABLE_FACE;
    else if (register_private_font(SHIPPED_TABLE_FONT_FILE) && face_available(SHIPPED_TABLE_FACE))
        face = SHIPPED_TABLE_FACE;
    wxFontInfo info(size);
    info.Family(wxFONTFAMILY_MODERN)
        .Style(wxFONTSTYLE_NORMAL)
        .Weight(wxFONTWEIGHT_MEDIUM)
        .Underlined(false);
    if (!face.empty()) info.FaceName(face);
    wxFont font(info);
    if (!font.IsOk())
        font = wxFont(wxFontInfo(size).Family(wxFONTFAMILY_MODERN).Weight(wxFONTWEIGHT_MEDIUM));
    return font;
}

// At 144 dots per inch a 42 point font becomes 42 * 96 / 144 = 28 points, which is 56 pixels
// there, just as 42 points are at 96.
wxFont at_layout_size(wxFont font) {
#ifdef __WXMSW__
    const int ppi = wxScreenDC().GetPPI().y;
    if (font.IsOk() && ppi > 0 && ppi != 96)
        font.SetFractionalPointSize(font.GetFractionalPointSize() * 96.0 / ppi);
#endif
    return font;
}

// Eight steps take off at most 4 points, so 27 never drops below 23; the last size is returned
// even if the text is still too tall.
wxFont fit_to_height(wxFont font, const wxString& text, int height) {
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    // A few steps at most: the sizes were chosen to fit.
    for (int step = 0; step < 8 && font.IsOk() && font.GetFractionalPointSize() > 1; ++step) {
        dc.SetFont(font);
        if (dc.GetTextExtent(text).y <= height) break;
        font.SetFractionalPointSize(font.GetFractionalPointSize() - 0.5);
    }
    return font;
}

}  // namespace tarnwick::ui
