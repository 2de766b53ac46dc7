// Without the game's menu font the themed window draws its labels in the shipped faces: every
// label must stay inside the rectangle that reacts to it, and the title above the logo.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_fonts.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/resource_paths.h"
#include "services/fear_window/details_panel_logic.h"
#include "services/fear_window/list_filter_bar.h"
#include "test_support.h"
#include "window_access.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;

// The characters a font file maps to a glyph, read from its cmap table (format 4 or 12).
std::set<char32_t> font_characters(const fs::path& file) {
    // A file that cannot be opened gives empty data, so the first u16 call below throws instead of
    // the function returning an empty set.
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Font files store numbers high byte first: bytes 01 02 read as 0x0102, or 258. The casts to
    // uint8_t keep a byte of 0x80 or more from being sign-extended into the upper bits.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > data.size()) throw std::runtime_error("truncated font");
        return (std::uint8_t(data[at]) << 8) | std::uint8_t(data[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return (u16(at) << 16) | u16(at + 2); };
    std::size_t cmap = 0;
    // The table count is at offset 4 and the 16-byte directory records begin at 12. A record
    // starts with its four-letter tag and holds the table's file offset 8 bytes in.
    for (std::uint32_t i = 0, tables = u16(4); i < tables; ++i)
        if (data.compare(12 + 16 * i, 4, "cmap") == 0) cmap = u32(12 + 16 * i + 8);
    // Zero can mean "not found" because offset 0 is the file header, where no table can begin.
    if (cmap == 0) throw std::runtime_error("no cmap in " + file.string());
    std::set<char32_t> found;
    // Characters from all format 4 and 12 subtables are merged into one set; other formats are
    // skipped. Subtable offsets count from the start of cmap, not of the file.
    for (std::uint32_t i = 0, subtables = u16(cmap + 2); i < subtables; ++i) {
        const std::size_t sub = cmap + u32(cmap + 4 + 8 * i + 4);
        if (u16(sub) == 12) {
            // A format 12 group is a first character, a last character and the glyph of the first.
            // With 0x41, 0x43 and glyph 5, A maps to 5, B to 6 and C to 7. Glyph 0 is the font's
            // "missing" glyph, so a character that lands on it is left out.
            for (std::uint32_t g = 0, groups = u32(sub + 12); g < groups; ++g) {
                const std::size_t group = sub + 16 + 12 * g;
                for (std::uint32_t c = u32(group); c <= u32(group + 4); ++c)
                    if (u32(group + 8) + (c - u32(group)) != 0) found.insert(c);
            }
        } else if (u16(sub) == 4) {
            // The field holds twice the number of segments.
            const std::uint32_t segments = u16(sub + 6) / 2;
            // Four parallel arrays of 2-byte values; the extra 2 skips a padding word after the
            // end codes. With 3 segments they start 14, 22, 28 and 34 bytes into the subtable.
            const std::size_t ends = sub + 14, starts = ends + 2 * segments + 2,
                              deltas = starts + 2 * segments, ranges = deltas + 2 * segments;
            for (std::uint32_t s = 0; s < segments; ++s) {
                const std::size_t range_at = ranges + 2 * s;
                // 0xFFFF is excluded because the closing segment lists it without it being a real
                // character.
                for (std::uint32_t c = u16(starts + 2 * s); c <= u16(ends + 2 * s) && c < 0xFFFF;
                     ++c) {
                    std::uint32_t glyph = c;
                    if (u16(range_at) != 0) {
                        // A nonzero range offset counts from the position of the offset field
                        // itself, hence range_at appears twice. The entry found must be tested for
                        // 0 before the delta is added, or a missing character would come out as a
                        // real glyph.
                        glyph = u16(range_at + u16(range_at) + 2 * (c - u16(starts + 2 * s)));
                        if (glyph == 0) continue;
                    }
                    // The sum wraps at 16 bits, which lets a delta act as a negative number:
                    // character 65 with delta 65476 gives 65541, which wraps to glyph 5.
                    if (((glyph + u16(deltas + 2 * s)) & 0xFFFF) != 0) found.insert(c);
                }
            }
        }
    }
    return found;
}

std::u32string characters_of(const std::string& utf8) {
    // One entry per wide character, so a character above U+FFFF stays whole only where wchar_t has
    // 32 bits.
    const std::wstring wide = wxString::FromUTF8(utf8).ToStdWstring();
    std::u32string out;
    for (wchar_t c : wide) out.push_back(static_cast<char32_t>(c));
    return out;
}

class FearWindowFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration is written before the window is created, so that it is in place when
        // the window starts.
        test::write_loopback_config(public_folder.data_folder());
        window = new FearMultiplayerWindow();
        window->Show();
    }
    void TearDown() override {
        // The window is never deleted directly: Destroy may put off the deletion of a top-level
        // window, and the yield lets pending events run before the next test.
        window->Destroy();
        wxTheApp->Yield(true);
    }
    wxSize extent(const wxFont& font, const std::string& text) {
        // A memory DC needs a bitmap selected before it can measure; the bitmap's size does not
        // limit the result.
        wxBitmap bitmap(10, 10, 24);
        wxMemoryDC dc(bitmap);
        dc.SetFont(font);
        return dc.GetTextExtent(wxString::FromUTF8(text));
    }
    const fear::Button& button(const std::string& key) {
        for (const auto& b : Themed::buttons(window))
            if (b.key == key) return b;
        // An unknown key ends the test here, so no label is measured against a wrong rectangle.
        throw std::runtime_error("no button " + key);
    }

    test::TempPublicFolder public_folder;
    FearMultiplayerWindow* window = nullptr;
};

TEST_F(FearWindowFontTest, ShippedFacesAreRegisteredAndUsed) {
    // The expectations below hold only without the game's font, so its presence stops the test at
    // once.
    ASSERT_FALSE(fs::exists(ruta_relativa(std::string("assets/fonts/") + GAME_MENU_FONT_FILE)))
        << "this test is about the window without the game's font";
    ASSERT_TRUE(register_private_font(SHIPPED_MENU_FONT_FILE));
    EXPECT_TRUE(face_available(SHIPPED_MENU_FACE));
    EXPECT_EQ(Themed::fonts(window).buttons.GetFaceName(), SHIPPED_MENU_FACE);
    EXPECT_EQ(Themed::fonts(window).buttons.GetPointSize(), SHIPPED_BUTTON_FONT_SIZE);
    EXPECT_EQ(Themed::fonts(window).title.GetPointSize(), SHIPPED_TITLE_FONT_SIZE);
    // On a system that has the preferred table face, the fallback is not checked.
    if (!face_available(TABLE_FACE)) {
        EXPECT_TRUE(face_available(SHIPPED_TABLE_FACE));
        EXPECT_EQ(Themed::fonts(window).table.GetFaceName(), SHIPPED_TABLE_FACE);
    }
}

struct Fit {
    std::string label;
    // Not owned: the font must outlive the list of fits.
    const wxFont* font;
    // Room from where the label starts to the rectangle's right and bottom edges.
    int width, height;
};

TEST_F(FearWindowFontTest, EveryLabelFitsItsRectangle) {
    const auto& d = *Themed::details(window);
    const fear::Button& find = button("find");
    const fear::Button& settings = button("settings");
    const fear::Button& motd = button("motd");
    const fear::Button& join = button("join");
    auto column = [](const char* key) {
        for (const auto& c : fear::COLUMNS)
            if (std::string(c.key) == key) return c;
        throw std::runtime_error("no column");
    };
    const int mode_room = column("gametype").width - 5;
    // A named copy, since the entries below keep the addresses of its members until the loop has
    // run.
    const Themed::Fonts fonts = Themed::fonts(window);
    // A width of 1000 marks a label with no width limit of its own, and the loop prints it as "-".
    // Where text starts inside its rectangle, that offset is taken off the room: a sorted column
    // 100 wide would leave 95 less the arrow.
    std::vector<Fit> fits{
        {"Find Servers", &fonts.buttons, find.rect.width, find.rect.height},
        {"Settings", &fonts.buttons, settings.rect.width, settings.rect.height},
        {"Message of the Day", &fonts.buttons, motd.rect.width, motd.rect.height},
        // The Join button takes its label's width; only the height is given.
        {"Join Server", &fonts.buttons, 1000, join.rect.height},
        {"Join Friend", &fonts.buttons, 1000, join.rect.height},
        // The title ends above the logo, drawn at y = 50.
        {"MULTIPLAYER", &fonts.title, 1000, TITLE_MAX_HEIGHT},
        // Table cells: text starts 5 pixels in; a sorted column's arrow follows a space.
        {"Elimination", &fonts.table, mode_room, fear::ROW_HEIGHT},
        {"SlowMo TDM", &fonts.table, mode_room, fear::ROW_HEIGHT},
        {"Team Deathmatch", &fonts.table, 1000, fear::ROW_HEIGHT},
        {"Server Name ", &fonts.table, column("hostname").width - 5 - fear::SORT_ARROW_WIDTH,
         fear::ROW_HEIGHT},
        {"Ping ", &fonts.table, column("ping").width - 5 - fear::SORT_ARROW_WIDTH,
         fear::ROW_HEIGHT},
        {"Players ", &fonts.table, column("numplayers").width - 5 - fear::SORT_ARROW_WIDTH,
         fear::ROW_HEIGHT},
        {"Mode ", &fonts.table, mode_room - fear::SORT_ARROW_WIDTH, fear::ROW_HEIGHT},
        {"Map ", &fonts.table, column("mapname").width - 5 - fear::SORT_ARROW_WIDTH,
         fear::ROW_HEIGHT},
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
        std::cout << "  \"" << fit.label << "\": " << size.x << "x" << size.y << " in "
                  << (fit.width == 1000 ? std::string("-") : std::to_string(fit.width)) << "x"
                  << fit.height << "\n";
        // Expectations rather than assertions, so one run reports every label that is too large.
        EXPECT_LE(size.x, fit.width) << fit.label;
        EXPECT_LE(size.y, fit.height) << fit.label;
    }
    // The title keeps clear of the buttons to its left.
    const int title_x =
        fear::CLIENT_WIDTH - extent(Themed::fonts(window).title, "MULTIPLAYER").x - 20;
    // title_x is the left edge of a title that ends 20 pixels before the window's right edge: in a
    // window 1000 wide, a title of 300 would start at 680.
    EXPECT_GE(title_x, motd.rect.right()) << "title overlaps the buttons";
}

// Where the system lacks a face the window falls back to a shipped one, and a character that face
// lacks shows as a box, or not at all.
TEST_F(FearWindowFontTest, ShippedFacesHoldEveryCharacterTheWindowDraws) {
    std::vector<std::string> table_texts{
        std::string(fear::FILTER_PROMPT_TEXT), std::string(fear::FILTER_PLACEHOLDER_TEXT),
        std::string(fear::FILTER_MARKER_TEXT), std::string(fear::FILTER_CLOSE_TEXT),
        "Powered by Obelane"};
    // The texts are English: every printable ASCII character may come up.
    std::string ascii;
    // Runs from the space to the tilde, 95 characters; 0x7F is a control character.
    for (char c = 0x20; c < 0x7F; ++c) ascii += c;
    table_texts.push_back(ascii);
    // Headers are built in both directions, with the column itself sorted and with another key
    // sorted, so text that depends on the sorting is covered.
    for (const auto& column : fear::COLUMNS)
        for (bool ascending : {true, false})
            for (std::string_view sorted : {column.key, std::string_view("other")})
                table_texts.push_back(
                    fear::header_title(fear::header_label(column, sorted, ascending)).text);
    ServerFilter filter;
    // Labels are collected again for each ping limit because a control's label may depend on the
    // filter.
    for (int limit : {0, 50, 100, 150, 250, 120}) {
        filter.max_ping = limit;
        for (const auto& item : fear::FILTER_BAR_ITEMS)
            table_texts.push_back(fear::filter_control_label(item.control, filter));
    }
    std::vector<std::string> menu_texts{"MULTIPLAYER", ascii, "Join", "Join Server", "Join Friend"};
    // This adds only the labels the buttons carry now, so the Join variants are listed by hand
    // above.
    for (const auto& b : Themed::buttons(window)) menu_texts.push_back(b.label);

    for (const auto& [file, texts] : {std::pair{SHIPPED_TABLE_FONT_FILE, &table_texts},
                                      {SHIPPED_MENU_FONT_FILE, &menu_texts}}) {
        // The file's own table is read because drawing may quietly borrow a missing glyph from
        // another font.
        const std::set<char32_t> held =
            font_characters(ruta_relativa(std::string("assets/fonts/") + file));
        // If no subtable could be read, this fails once instead of once per character.
        ASSERT_FALSE(held.empty()) << file;
        for (const auto& text : *texts)
            for (char32_t c : characters_of(text))
                EXPECT_TRUE(held.count(c))
                    << file << " has no U+" << std::hex << std::uppercase
                    << static_cast<std::uint32_t>(c) << " of \"" << text << "\"";
    }
}

}  // namespace
}  // namespace tarnwick::ui
