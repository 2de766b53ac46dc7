// Without the game's menu font the themed window draws its labels in the shipped faces: every
// label must stay inside the rectangle that reacts to it, and the title above the logo.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>

#include <filesystem>
#include <iostream>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_fonts.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/discovery/geolocator.h"
#include "services/fear_window/details_panel_logic.h"
#include "test_support.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;

// Measures label texts with the fonts a live window has loaded and compares them with the
// rectangles and column widths that the window and its details panel use. The fixture writes a
// loopback configuration, then builds and shows a real window, so fonts and button rectangles are
// read from the object itself. One test checks which faces and sizes are in use; the other walks a
// table that pairs each label with its font and its room.
class FearWindowFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_loopback_config(public_folder.data_folder());
        window = new FearMultiplayerWindow();
        window->Show();
    }
    void TearDown() override {
        // Destroy() on a top-level window only schedules the deletion, so the Yield gives the
        // event loop a chance to carry it out before the temporary folder goes away with the
        // fixture.
        window->Destroy();
        wxTheApp->Yield(true);
    }
    wxSize extent(const wxFont& font, const std::string& text) {
        // A memory DC needs a bitmap selected before it can measure text. Its 10x10 size does not
        // limit the result, because nothing is drawn.
        wxBitmap bitmap(10, 10, 24);
        wxMemoryDC dc(bitmap);
        dc.SetFont(font);
        return dc.GetTextExtent(wxString::FromUTF8(text));
    }
    // Returns a reference into the window's own list, so it holds only while that list is left
    // unchanged. An unknown key throws, which fails the test instead of measuring against a wrong
    // rectangle.
    const fear::Button& button(const std::string& key) {
        for (const auto& b : window->buttons)
            if (b.key == key) return b;
        throw std::runtime_error("no button " + key);
    }

    test::TempPublicFolder public_folder;
    FearMultiplayerWindow* window = nullptr;
};

TEST_F(FearWindowFontTest, ShippedFacesAreRegisteredAndUsed) {
    ASSERT_FALSE(fs::exists(ruta_relativa(std::string("assets/fonts/") + GAME_MENU_FONT_FILE)))
        << "this test is about the window without the game's font";
    ASSERT_TRUE(register_private_font(SHIPPED_MENU_FONT_FILE));
    EXPECT_TRUE(face_available(SHIPPED_MENU_FACE));
    EXPECT_EQ(window->font_buttons.GetFaceName(), SHIPPED_MENU_FACE);
    EXPECT_EQ(window->font_buttons.GetPointSize(), SHIPPED_BUTTON_FONT_SIZE);
    EXPECT_EQ(window->font_title.GetPointSize(), SHIPPED_TITLE_FONT_SIZE);
    // The shipped table face is a fallback, so it is checked only where the system lacks the
    // preferred one. On a machine that has TABLE_FACE this block is skipped.
    if (!face_available(TABLE_FACE)) {
        EXPECT_TRUE(face_available(SHIPPED_TABLE_FACE));
        EXPECT_EQ(window->font_table.GetFaceName(), SHIPPED_TABLE_FACE);
    }
}

// One row of the table below. The font pointer refers to a font owned by the window or its details
// controller, so a row must not outlive the window.
struct Fit {
    std::string label;
    const wxFont* font;
    // Room from where the label starts to the rectangle's right and bottom edges.
    int width, height;
};

TEST_F(FearWindowFontTest, EveryLabelFitsItsRectangle) {
    const auto& d = *window->details_controller;
    const fear::Button& find = button("find");
    const fear::Button& settings = button("settings");
    const fear::Button& motd = button("motd");
    const fear::Button& join = button("join");
    auto column = [](const char* key) {
        for (const auto& c : fear::COLUMNS)
            if (std::string(c.key) == key) return c;
        throw std::runtime_error("no column");
    };
    // The 5 pixels before the text starts are taken off the column width. Two mode names and the
    // column's header share this limit.
    const int mode_room = column("gametype").width - 5;
    std::vector<Fit> fits{
        {"Find Servers", &window->font_buttons, find.rect.width, find.rect.height},
        {"Settings", &window->font_buttons, settings.rect.width, settings.rect.height},
        {"Message of the Day", &window->font_buttons, motd.rect.width, motd.rect.height},
        // The Join button takes its label's width; only the height is given.
        {"Join Server", &window->font_buttons, 1000, join.rect.height},
        {"Join Friend", &window->font_buttons, 1000, join.rect.height},
        // The title ends above the logo, drawn at y = 50.
        {"MULTIPLAYER", &window->font_title, 1000, TITLE_MAX_HEIGHT},
        // Table cells: text starts 5 pixels in.
        {"Elimination", &window->font_table, mode_room, fear::ROW_HEIGHT},
        {"SlowMo TDM", &window->font_table, mode_room, fear::ROW_HEIGHT},
        {"Team Deathmatch", &window->font_table, 1000, fear::ROW_HEIGHT},
        {"Server Name \u25BC", &window->font_table, column("hostname").width - 5, fear::ROW_HEIGHT},
        {"Ping \u25BC", &window->font_table, column("ping").width - 5, fear::ROW_HEIGHT},
        {"Players \u25BC", &window->font_table, column("numplayers").width - 5, fear::ROW_HEIGHT},
        {"Mode \u25BC", &window->font_table, mode_room, fear::ROW_HEIGHT},
        {"Map \u25BC", &window->font_table, column("mapname").width - 5, fear::ROW_HEIGHT},
        // Details panel: tabs and its text buttons.
        {details::tab_label("Server Info", 0), &d.font_tabs, 120, 26},
        {details::tab_label("Lobby", 99), &d.font_tabs, 100, 26},
        {"+ Add selected", &d.font_table, details::ADD_SELECTED_RECT.width,
         details::ADD_SELECTED_RECT.height - details::BUTTON_TEXT_DY},
        {"+ Add by Name", &d.font_table, details::ADD_BY_NAME_RECT.width,
         details::ADD_BY_NAME_RECT.height - details::BUTTON_TEXT_DY},
        {"+ Add New Server by IP:Port", &d.font_table,
         details::ADD_SERVER_RECT.width - details::INFO_BUTTON_TEXT_DX,
         details::ADD_SERVER_RECT.height - details::BUTTON_TEXT_DY},
        {"- Remove Favorite", &d.font_table,
         details::FAV_SERVER_RECT.width - details::INFO_BUTTON_TEXT_DX,
         details::FAV_SERVER_RECT.height - details::BUTTON_TEXT_DY},
    };
    for (const auto& fit : fits) {
        wxSize size = extent(*fit.font, fit.label);
        // A width of 1000 stands for "no width limit", so it is printed as "-" and only the height
        // is a real test for that row.
        std::cout << "  \"" << fit.label << "\": " << size.x << "x" << size.y << " in "
                  << (fit.width == 1000 ? std::string("-") : std::to_string(fit.width)) << "x"
                  << fit.height << "\n";
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every label that is
        // too large.
        EXPECT_LE(size.x, fit.width) << fit.label;
        EXPECT_LE(size.y, fit.height) << fit.label;
    }
    // The title keeps clear of the buttons to its left.
    const int title_x = fear::CLIENT_WIDTH - extent(window->font_title, "MULTIPLAYER").x - 20;
    // The title's left edge is counted back from the window's right edge with a margin of 20: a
    // title 300 pixels wide would start 320 pixels from that edge.
    EXPECT_GE(title_x, motd.rect.right()) << "title overlaps the buttons";
}

}  // namespace
}  // namespace tarnwick::ui
