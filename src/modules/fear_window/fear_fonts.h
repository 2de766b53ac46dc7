#pragma once
// The themed window's faces. The game's menu font is the player's own (assets/fonts/neuropolx.ttf
// when present); without it the window uses a menu face we ship, at sizes chosen so every label
// stays inside the rectangle that reacts to it. The table uses Consolas where the system has it,
// else a shipped face of the same narrow kind.
#include <wx/font.h>

#include <string>

namespace tarnwick::ui {

// Game's font: the sizes it was laid out for.
inline constexpr const char* GAME_MENU_FONT_FILE = "neuropolx.ttf";
inline constexpr int TITLE_FONT_SIZE = 42;
inline constexpr int BUTTON_FONT_SIZE = 20;

// The shipped menu face (SIL Open Font License) and its sizes.
inline constexpr const char* SHIPPED_MENU_FONT_FILE = "Jura-Medium.otf";
inline constexpr const char* SHIPPED_MENU_FACE = "Jura";
inline constexpr int SHIPPED_TITLE_FONT_SIZE = 27;
inline constexpr int SHIPPED_BUTTON_FONT_SIZE = 14;

// The table's face, and the shipped stand-in (SIL Open Font License) where it is missing.
inline constexpr const char* TABLE_FACE = "Consolas";
inline constexpr const char* SHIPPED_TABLE_FONT_FILE = "Inconsolata.otf";
inline constexpr const char* SHIPPED_TABLE_FACE = "Inconsolata";
inline constexpr int TABLE_FONT_SIZE = 10;

// Registers a file of assets/fonts as a private font, once per process; false when the file is
// missing or the system refuses it. Interface thread only.
bool register_private_font(const std::string& filename);

// Registers the shipped faces; called before a window makes its fonts.
void register_shipped_fonts();

// The shipped menu face at size points.
wxFont shipped_menu_font(int size);

// The table face at size points, medium weight.
wxFont table_font(int size = TABLE_FONT_SIZE);

// The font as the window's layout needs it. On Windows a point size becomes pixels at the
// screen's dots per inch, while the themed window lays out in pixels at 96 and scales the whole
// picture itself (fonts included): the size is taken back to 96 there. Elsewhere unchanged.
wxFont at_layout_size(wxFont font);

// The title is drawn at y = 4, above the logo at y = 50.
inline constexpr int TITLE_MAX_HEIGHT = 46;

// The font, made smaller half a point at a time until text is at most height pixels tall: the
// same face measures a pixel taller on some systems (GDI) than on others.
wxFont fit_to_height(wxFont font, const wxString& text, int height);

// True when face is known to the system (private fonts included).
bool face_available(const wxString& face);

}  // namespace tarnwick::ui
