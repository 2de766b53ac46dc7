// The themed window's details panel on a real display: its painting read back at the layout's
// coordinates, its clicks, hover and wheel, and the screenshots of its four tabs.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <filesystem>

#include "build_paths.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "server_records.h"
#include "services/fear_window/details_panel_logic.h"
#include "services/settings/config_manager.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
// A namespace of its own: the Windows build compiles test files together, and another
// file has helpers of the same names.
namespace {
namespace details_panel_test {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;

PlayerList players(int count, const std::string& prefix = "Player") {
    PlayerList list;
    for (int i = 0; i < count; ++i)
        list.push_back({{"player", prefix + std::to_string(i)},
                        {"score", std::to_string(10 * i)},
                        {"ping", std::to_string(30 + i)}});
    return list;
}

ServerRecord server(const std::string& name, int player_count, const std::string& ip = "10.0.0.1") {
    return test::server_record(name, player_count)
        .ip(ip)
        .set("country", "Germany")
        .set("options", "(1)(0);(2)(1);(3)(5);(4)(100);(5)(1);(6)(0)")
        .players(players(player_count));
}

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

int blend(int under, int over, int alpha) {
    return (over * alpha + under * (255 - alpha) + 127) / 255;
}
Pixel blend(const Pixel& under, const details::Rgba& over) {
    return {blend(under.r, over.r, over.a), blend(under.g, over.g, over.a),
            blend(under.b, over.b, over.a)};
}

void expect_near(const Pixel& actual, const Pixel& expected, const std::string& what,
                 int tolerance = 3) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// The brightest pixel of text drawn over black is the text colour times its stroke coverage; the
// table face's thin strokes seldom cover a whole pixel, so the colour is compared once scaled back
// to full coverage, and the coverage must still be high.
void expect_text_colour(const Pixel& actual, const Pixel& expected, const std::string& what) {
    const int actual_max = std::max({actual.r, actual.g, actual.b});
    const int expected_max = std::max({expected.r, expected.g, expected.b});
    ASSERT_GT(actual_max, expected_max * 3 / 4) << what << ": no solid text";
    auto scaled = [&](int channel) { return channel * expected_max / actual_max; };
    expect_near({scaled(actual.r), scaled(actual.g), scaled(actual.b)}, expected, what, 6);
}

constexpr Pixel BLACK{0, 0, 0};
constexpr Pixel BORDER{186, 218, 217};

wxMouseEvent mouse(wxEventType type, int x, int y, int rotation = 0) {
    wxMouseEvent e(type);
    e.SetPosition(wxPoint(x, y));
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    return e;
}

class DetailsPanelTest : public test::ThemedWindowTest {
  protected:
    void SetUp() override {
        open_window();
        panel = Themed::details(window);
        panel->lobby_players_source = [this]() -> const std::vector<std::string>& {
            return lobby_players;
        };
        panel->lobby_messages_source = [this]() -> const std::vector<LobbyMessage>& {
            return lobby_messages;
        };
    }

    // The panel alone over a black background, so every fill can be computed.
    wxImage render_panel() {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
            panel->draw(dc, gc.get());
        }
        return bitmap.ConvertToImage();
    }
    wxImage render_window() {
        wxBitmap bitmap(fear::CLIENT_WIDTH, fear::CLIENT_HEIGHT, 24);
        {
            wxMemoryDC dc(bitmap);
            Themed::paint(window, dc);
        }
        return bitmap.ConvertToImage();
    }
    static Pixel at(const wxImage& image, int x, int y) {
        return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    }
    // The brightest pixel (by green) in a region: the colour text was drawn in.
    static Pixel brightest(const wxImage& image, const details::Rect& r) {
        Pixel best{0, 0, 0};
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (image.GetGreen(x, y) + image.GetRed(x, y) > best.g + best.r)
                    best = at(image, x, y);
        return best;
    }
    static bool has_text(const wxImage& image, const details::Rect& r, int above = 60) {
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                if (image.GetGreen(x, y) > above) return true;
        return false;
    }
    bool click(int x, int y) { return panel->handle_click(wxPoint(x, y)); }
    void wheel(int x, int y, int rotation) {
        auto e = mouse(wxEVT_MOUSEWHEEL, x, y, rotation);
        Themed::send(window, e);
    }

    DetailsPanelController* panel = nullptr;
    std::vector<std::string> lobby_players;
    std::vector<LobbyMessage> lobby_messages;
};

const Pixel PANEL = blend(BLACK, details::PANEL_FILL_COLOR);

TEST_F(DetailsPanelTest, TabFillsAndTheOpenBottomOfTheActiveTab) {
    for (const char* active : {"Players", "Lobby"}) {
        panel->active_tab = active;
        wxImage image = render_panel();
        for (const auto& tab : Themed::tabs(window)) {
            bool is_active = tab.name == active;
            Pixel fill =
                blend(BLACK, is_active ? details::ACTIVE_TAB_COLOR : details::INACTIVE_TAB_COLOR);
            std::string what = tab.name + " with " + active + " active";
            expect_near(at(image, tab.rect.x + 2, tab.rect.y + 2), fill, what + ": fill");
            expect_near(at(image, tab.rect.x, tab.rect.y + 10), BORDER, what + ": left border");
            expect_near(at(image, tab.rect.x + 10, tab.rect.y), BORDER, what + ": top border");
            int bottom = tab.rect.bottom();  // 405
            if (is_active) {
                // The bottom line, from one pixel inside each edge, is painted in the fill.
                Pixel open = blend(BORDER, details::ACTIVE_TAB_COLOR);
                expect_near(at(image, tab.rect.x + 1, bottom), open, what + ": open bottom");
                expect_near(at(image, tab.rect.x + tab.rect.width - 2, bottom), open,
                            what + ": open bottom");
                // The corners keep the border (the toolkit softens rectangle corners a little).
                expect_near(at(image, tab.rect.x, bottom), BORDER, what + ": corner", 14);
                expect_near(at(image, tab.rect.x + tab.rect.width - 1, bottom), BORDER,
                            what + ": corner", 14);
            } else {
                expect_near(at(image, tab.rect.x + 10, bottom), BORDER, what + ": closed bottom");
            }
        }
        // The content area: translucent fill inside a 1-pixel border.
        expect_near(at(image, 25, 406), BORDER, "content top border");
        expect_near(at(image, 20, 500), BORDER, "content left border");
        expect_near(at(image, 779, 500), BORDER, "content right border");
        expect_near(at(image, 500, 532), BORDER, "content bottom border");
        expect_near(at(image, 775, 410), PANEL, "content fill");
        // Between two tabs nothing is drawn.
        expect_near(at(image, 122, 390), BLACK, "gap between tabs");
    }
}

TEST_F(DetailsPanelTest, PlayersTabSelectionRowsAndStrips) {
    Themed::browser(window).deliver_list({server("S0", 6)});
    Themed::select_row(window, 0);
    Themed::pick_player(window, 1);
    set_friends({"Ann", "Bob", "Cid"});
    Themed::pick_friend(window, -1);
    wxImage image = render_panel();
    Pixel selected = blend(PANEL, details::SELECTION_COLOR);
    // Player row 1 spans y 471..485 and x 31..388, right of its texts.
    expect_near(at(image, 380, 471), selected, "player row 1 top");
    expect_near(at(image, 380, 485), selected, "player row 1 bottom");
    expect_near(at(image, 31, 478), selected, "player row 1 left");
    expect_near(at(image, 388, 478), selected, "player row 1 right");
    expect_near(at(image, 380, 470), PANEL, "player row 0");
    expect_near(at(image, 380, 486), PANEL, "player row 2");
    expect_near(at(image, 30, 478), BORDER, "player list outline");
    expect_near(at(image, 389, 478), BORDER, "player list outline");
    // Title strips.
    Pixel strip = blend(PANEL, details::HEADER_BG_COLOR);
    expect_near(at(image, 380, 445), strip, "player title strip");
    expect_near(at(image, 640, 445), strip, "friends title strip");

    // Selecting a friend moves the fill to the friends list: (411, top, 238, 15).
    Themed::pick_player(window, -1);
    Themed::pick_friend(window, 2);
    image = render_panel();
    expect_near(at(image, 380, 478), PANEL, "no player selected");
    expect_near(at(image, 640, 486), selected, "friend row 2 top");
    expect_near(at(image, 640, 500), selected, "friend row 2 bottom");
    expect_near(at(image, 411, 493), selected, "friend row 2 left");
    expect_near(at(image, 648, 493), selected, "friend row 2 right");
    expect_near(at(image, 640, 485), PANEL, "friend row 1");

    // Scrolled by 18, the selected row's fill is cut at the list's top edge.
    Themed::pick_friend(window, 0);
    panel->friends_scroll_offset = 10;
    image = render_panel();
    expect_near(at(image, 640, 456), selected, "cut row at clip top");
    expect_near(at(image, 640, 460), selected, "cut row");
    expect_near(at(image, 640, 461), PANEL, "below the cut row");
    expect_near(at(image, 640, 455), strip, "strip above the clip");
}

// "+ Add selected" adds the player picked on the server shown: a sort keeps the pick, another
// server or a new player list drops it.
TEST_F(DetailsPanelTest, PlayerPickGoesWithItsServerAndPlayers) {
    Themed::browser(window).deliver_list(
        {server("S0", 3, "10.0.0.1"), server("S1", 2, "10.0.0.2")});
    Themed::select_row(window, 1);
    Themed::pick_player(window, 1);
    Themed::browser(window).sort("hostname", false);  // S1 moves to the top, players unchanged
    EXPECT_EQ(Themed::selected_row(window), 0);
    EXPECT_EQ(Themed::picked_player(window), 1);
    Themed::browser(window).deliver_list(
        {server("S1", 4, "10.0.0.2"), server("S0", 3, "10.0.0.1")});
    EXPECT_EQ(Themed::picked_player(window), -1) << "S1's player list changed";
    Themed::pick_player(window, 2);
    Themed::select_row(window, 1);
    EXPECT_EQ(Themed::picked_player(window), -1) << "another server";
    Themed::add_picked_player(window);
    EXPECT_TRUE(Themed::browser(window).friends().names().empty());
}

TEST_F(DetailsPanelTest, ButtonColoursFollowWhatTheyCanDo) {
    const details::Rect add_text{660, 440, 105, 16};
    const details::Rect remove_text{660, 500, 105, 16};
    Themed::browser(window).deliver_list({server("S0", 3)});
    Themed::select_row(window, 0);
    Themed::pick_player(window, -1);
    wxImage image = render_panel();
    expect_text_colour(brightest(image, add_text), {100, 100, 100}, "+ Add selected disabled");
    expect_text_colour(brightest(image, remove_text), {100, 100, 100}, "- Remove disabled");
    expect_text_colour(brightest(image, {660, 470, 105, 16}), BORDER, "+ Add by Name");

    Themed::pick_player(window, 0);
    set_friends({"Ann"});
    Themed::pick_friend(window, 0);
    image = render_panel();
    expect_text_colour(brightest(image, add_text), BORDER, "+ Add selected able");
    expect_text_colour(brightest(image, remove_text), BORDER, "- Remove able");

    EXPECT_TRUE(panel->handle_mouse_move(wxPoint(700, 445)));
    EXPECT_EQ(panel->hover_element, "add_friend");
    image = render_panel();
    expect_text_colour(brightest(image, add_text), {255, 255, 255}, "+ Add selected hovered");

    // Without a player the button is not a hover target.
    Themed::pick_player(window, -1);
    EXPECT_FALSE(panel->handle_mouse_move(wxPoint(700, 445)));
    EXPECT_TRUE(panel->handle_mouse_move(wxPoint(100, 390)));
    EXPECT_EQ(panel->hover_element, "tab_Players");
}

TEST_F(DetailsPanelTest, ClicksConsumedPerTab) {
    Themed::browser(window).deliver_list({server("S0", 4)});
    Themed::select_row(window, 0);
    set_friends({"Ann", "Bob"});
    render_panel();

    // Players tab: every click is consumed, also on a button that cannot act.
    EXPECT_TRUE(click(700, 500));  // "- Remove" without a friend
    EXPECT_EQ(Themed::browser(window).friends().names().size(), 2u);
    EXPECT_TRUE(click(700, 440));  // "+ Add selected" without a player
    EXPECT_TRUE(click(600, 520));
    EXPECT_TRUE(click(100, 450));  // above the first row: selects nothing
    EXPECT_EQ(Themed::picked_player(window), -1);

    // Row selection: player row 2, then friend row 1 clears the player.
    Themed::pick_friend(window, 0);
    EXPECT_TRUE(click(100, 456 + 2 * 15 + 3));
    EXPECT_EQ(Themed::picked_player(window), 2);
    EXPECT_EQ(Themed::picked_friend(window), -1);
    EXPECT_TRUE(click(500, 456 + 15));
    EXPECT_EQ(Themed::picked_friend(window), 1);
    EXPECT_EQ(Themed::picked_player(window), -1);
    // Below the last row nothing changes.
    EXPECT_TRUE(click(100, 456 + 4 * 15 + 1));
    EXPECT_EQ(Themed::picked_player(window), -1);

    // A tab click is consumed and resets the options scroll.
    panel->details_scroll_offset = 30;
    auto e = mouse(wxEVT_LEFT_DOWN, 180, 390);
    Themed::send(window, e);
    EXPECT_EQ(panel->active_tab, "Server Info");
    EXPECT_EQ(Themed::active_tab(window), "Server Info");
    EXPECT_EQ(panel->details_scroll_offset, 0);
    render_panel();
    EXPECT_FALSE(click(100, 500));  // information rows
    EXPECT_FALSE(click(700, 520));

    EXPECT_TRUE(click(300, 390));
    EXPECT_EQ(panel->active_tab, "Options");
    render_panel();
    EXPECT_FALSE(click(100, 470));
    EXPECT_FALSE(click(700, 415));

    EXPECT_TRUE(click(400, 390));
    EXPECT_EQ(panel->active_tab, "Lobby");
    render_panel();
    EXPECT_FALSE(click(100, 480));  // the player box
    EXPECT_FALSE(click(500, 480));  // the message board
}

TEST_F(DetailsPanelTest, FavouriteToggleSeedsTheFavouriteState) {
    Themed::browser(window).deliver_list({server("S0", 3)});
    Themed::select_row(window, 0);
    panel->active_tab = "Server Info";
    render_panel();
    EXPECT_TRUE(click(520, 445));
    EXPECT_TRUE(Themed::browser(window).config()->is_favorite_server("10.0.0.1", 27888));
    EXPECT_EQ(Themed::status(window), "Added S0 to favorites.");
    ASSERT_EQ(Themed::browser(window).friends().favourites().count("10.0.0.1:27888"), 1u);
    const auto& state = Themed::browser(window).friends().favourites()["10.0.0.1:27888"];
    EXPECT_EQ(state.name, "S0");
    EXPECT_EQ(state.players, (std::set<std::string>{"Player0", "Player1", "Player2"}));

    wxImage image = render_panel();
    expect_text_colour(brightest(image, {520, 445, 200, 16}), {255, 100, 100}, "- Remove Favorite");
    EXPECT_TRUE(click(520, 445));
    EXPECT_FALSE(Themed::browser(window).config()->is_favorite_server("10.0.0.1", 27888));
    EXPECT_EQ(Themed::status(window), "Removed S0 from favorites.");
    image = render_panel();
    expect_text_colour(brightest(image, {520, 445, 200, 16}), {100, 255, 100},
                       "+ Add to Favorites");

    // Without a selected server only the add-server button is there.
    Themed::select_row(window, -1);
    image = render_panel();
    EXPECT_FALSE(has_text(image, {520, 445, 200, 16}));
    EXPECT_FALSE(has_text(image, {30, 416, 380, 107}));
    EXPECT_TRUE(has_text(image, {520, 415, 200, 16}));
    EXPECT_FALSE(click(520, 445));
    EXPECT_TRUE(click(520, 415));  // "+ Add New Server by IP:Port"
    EXPECT_EQ(text_prompts, std::vector<std::string>{"Enter Server Address (IP:Port):"});
}

TEST_F(DetailsPanelTest, WheelClampsPerTab) {
    // In the list's order: most players first.
    Themed::browser(window).deliver_list({server("Ten", 10, "10.0.0.2"), server("Four", 4)});
    Themed::select_row(window, 1);
    set_friends({"a", "b", "c", "d", "e", "f", "g"});
    for (int i = 0; i < 5; ++i) wheel(100, 480, -120);
    EXPECT_EQ(panel->server_players_scroll_offset, 0);  // 4 players: no scroll

    Themed::select_row(window, 0);
    wheel(100, 480, -120);
    EXPECT_EQ(panel->server_players_scroll_offset, 18);
    for (int i = 0; i < 10; ++i) wheel(100, 480, -120);
    EXPECT_EQ(panel->server_players_scroll_offset, 88);  // 15 * 10 - 62
    wheel(100, 480, 60);                                 // less than a notch up: nothing
    EXPECT_EQ(panel->server_players_scroll_offset, 88);
    wheel(100, 480, 120);
    EXPECT_EQ(panel->server_players_scroll_offset, 70);

    // Over the friends column only the friends list moves; between the columns nothing.
    wheel(500, 480, -120);
    EXPECT_EQ(panel->friends_scroll_offset, 18);
    EXPECT_EQ(panel->server_players_scroll_offset, 70);
    wheel(500, 480, -1);
    EXPECT_EQ(panel->friends_scroll_offset, 36);
    wheel(500, 480, -120);
    EXPECT_EQ(panel->friends_scroll_offset, 43);  // 15 * 7 - 62
    wheel(400, 480, -120);
    EXPECT_EQ(panel->friends_scroll_offset, 43);
    EXPECT_EQ(panel->server_players_scroll_offset, 70);

    // Options: six options, never beyond 15 * 6 - 62 = 28.
    click(300, 390);
    for (int i = 0; i < 3; ++i) wheel(700, 500, -120);
    EXPECT_EQ(panel->details_scroll_offset, 28);
    // Server Info: six rows nearly fit; a server with eight extra keys scrolls to its last row.
    click(180, 390);
    wheel(100, 450, -120);
    EXPECT_EQ(panel->server_info_scroll_offset, 1);
    ServerRecord ten = server("Ten", 10, "10.0.0.2");
    for (int i = 0; i < 8; ++i) ten.set("extra" + std::to_string(i), "x");
    Themed::browser(window).deliver_list({ten, server("Four", 4)});
    for (int i = 0; i < 10; ++i) wheel(100, 450, -120);
    EXPECT_EQ(panel->server_info_scroll_offset, 18 * 14 - 107);
    // The table is untouched by wheel events over the panel.
    EXPECT_EQ(Themed::scroll_offset(window), 0);
}

TEST_F(DetailsPanelTest, DoubleClickOnAFriendJoinsTheFriendsServer) {
    Themed::browser(window).deliver_list({server("S0", 2)});
    set_friends({"Ann", "Bob"});
    Themed::browser(window).friends().whereabouts() = {{"Bob", "Gone Server"}};
    Themed::pick_player(window, 1);
    render_panel();  // sorts Bob (online) first
    EXPECT_EQ(Themed::browser(window).friends().names().front(), "Bob");
    panel->handle_double_click(wxPoint(500, 460));
    EXPECT_EQ(Themed::picked_friend(window), 0);
    EXPECT_EQ(Themed::picked_player(window), -1);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Error: Could not find server info for Gone Server"}));
    // Elsewhere, or on another tab, a double click does nothing.
    panel->handle_double_click(wxPoint(100, 460));
    panel->handle_double_click(wxPoint(500, 450));
    panel->active_tab = "Options";
    panel->handle_double_click(wxPoint(500, 460));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DetailsPanelTest, FriendsListSortedOnlineFirstAtEveryPaint) {
    set_friends({"Ann", "bob", "Cid"});
    Themed::pick_friend(window, 2);  // Cid
    render_panel();
    EXPECT_EQ(Themed::browser(window).friends().names(),
              (std::vector<std::string>{"Ann", "bob", "Cid"}));
    Themed::browser(window).friends().whereabouts() = {{"Cid", "S0"}};
    wxImage image = render_panel();
    EXPECT_EQ(Themed::browser(window).friends().names(),
              (std::vector<std::string>{"Cid", "Ann", "bob"}));
    EXPECT_EQ(Themed::picked_friend(window), 0);
    expect_text_colour(brightest(image, {435, 456, 100, 15}), {100, 255, 100}, "online friend");
    expect_text_colour(brightest(image, {435, 471, 100, 15}), BORDER, "offline friend");
}

TEST_F(DetailsPanelTest, LobbyBoardWrapsAndJumpsAsMessagesArrive) {
    panel->active_tab = "Lobby";
    lobby_players = {"One", "Two", "Three", "Four", "Five", "Six"};
    wxImage image = render_panel();
    // Four names fit the player box; the fifth would start below its bottom.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(has_text(image, {35, 443 + 20 * i, 100, 14})) << i;
    EXPECT_FALSE(has_text(image, {35, 523, 100, 8}));
    ASSERT_TRUE(panel->lobby_refresh_rect);
    EXPECT_EQ(panel->lobby_refresh_rect->right(), 380);
    ASSERT_TRUE(panel->post_btn_rect);
    EXPECT_EQ(panel->post_btn_rect->right(), 770);

    // An over-wide word: a header, an empty line, then the word cut at the board's edge.
    lobby_messages = {LobbyMessage{0, "Ann", std::string(80, 'W')}};
    image = render_panel();
    EXPECT_TRUE(has_text(image, {415, 446, 300, 15}));     // header
    EXPECT_FALSE(has_text(image, {415, 463, 350, 11}));    // the empty line
    EXPECT_TRUE(has_text(image, {415, 476, 20, 15}));      // the word
    EXPECT_TRUE(has_text(image, {760, 476, 9, 15}));       // up to the edge
    EXPECT_FALSE(has_text(image, {771, 476, 8, 15}, 20));  // and cut there
    expect_text_colour(brightest(image, {415, 446, 300, 15}), {255, 255, 100}, "header colour");

    // Messages arriving one by one: every arrival up to ten jumps to the end.
    wxBitmap scratch(10, 10);
    wxMemoryDC measure(scratch);
    measure.SetFont(panel->font_stats);
    auto width = [&](const std::string& s) {
        return measure.GetTextExtent(wxString::FromUTF8(s)).x;
    };
    lobby_messages.clear();
    panel->last_msg_count = 0;
    panel->msg_scroll_offset = 0;
    for (int n = 1; n <= 10; ++n) {
        lobby_messages.push_back(
            LobbyMessage{1700000000 + n, "P" + std::to_string(n),
                         "message number " + std::to_string(n) + " &amp; more"});
        render_panel();
        auto layout = details::layout_messages(lobby_messages, width);
        EXPECT_EQ(panel->msg_total_height, layout.total_height);
        EXPECT_EQ(panel->msg_scroll_offset, std::max(0, layout.total_height - 82)) << n;
        EXPECT_EQ(panel->last_msg_count, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(panel->msg_total_height, 350);
    // The wheel over the board scrolls it, clamped; elsewhere on the tab it does nothing.
    wheel(500, 480, 120 * 30);
    EXPECT_EQ(panel->msg_scroll_offset, 0);
    wheel(100, 480, -120);
    EXPECT_EQ(panel->msg_scroll_offset, 0);
    wheel(500, 480, -120);
    EXPECT_EQ(panel->msg_scroll_offset, 18);
    // An eleventh message keeps the reader's place.
    lobby_messages.push_back(LobbyMessage{1700000011, "P11", "late"});
    render_panel();
    EXPECT_EQ(panel->msg_scroll_offset, 18);
    EXPECT_EQ(panel->last_msg_count, 10u);
}

TEST_F(DetailsPanelTest, BoardLayoutIsKeptUntilTheMessagesChange) {
    panel->active_tab = "Lobby";
    lobby_messages = {LobbyMessage{1700000000, "Ann", "first"}};
    render_panel();
    const std::size_t made = panel->message_layouts_made();
    // Hovering, scrolling and other repaints reuse the layout.
    for (int i = 0; i < 3; ++i) render_panel();
    wheel(500, 480, -120);
    render_panel();
    EXPECT_EQ(panel->message_layouts_made(), made);
    // Any change of the shown messages lays the board out again.
    lobby_messages.push_back(LobbyMessage{1700000001, "Bob", "second"});
    render_panel();
    EXPECT_EQ(panel->message_layouts_made(), made + 1);
    lobby_messages.back().message = "edited";
    render_panel();
    EXPECT_EQ(panel->message_layouts_made(), made + 2);
    EXPECT_EQ(panel->msg_total_height, 2 * (15 + 15 + 5));
}

TEST_F(DetailsPanelTest, TabLabelCountsTheLobby) {
    wxImage empty = render_panel();
    lobby_players = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    wxImage twelve = render_panel();
    // "Lobby: [0]" and "Lobby: [12]" differ in width, so the centred text moves.
    bool differs = false;
    for (int y = 383; y < 403 && !differs; ++y)
        for (int x = 357; x < 453 && !differs; ++x) differs = at(empty, x, y) != at(twelve, x, y);
    EXPECT_TRUE(differs);
}

TEST_F(DetailsPanelTest, ScreenshotsOfTheFourTabs) {
    fs::path out = fs::path(tarnwick::test::binary_dir()) / "screenshots";
    fs::create_directories(out);
    ServerRecord s = server("Obelane Team Deathmatch", 10);
    s.set("password", "1");
    s.set("gamever", "FEAR v1.08");
    s.set("gamevariant", "-archcfg Retail");
    s.set("hostport", "27888");
    s.set("motd", std::string(61, 'M'));
    PlayerList list = players(10);
    list[2]["player"] = "ann";
    s.set_players(list);
    Themed::browser(window).deliver_list({s, server("Second", 2, "10.0.0.2")});
    Themed::select_row(window, 0);
    Themed::pick_player(window, 1);
    set_friends({"Ann", "Bob", "Cid", "Dee"});
    Themed::browser(window).friends().whereabouts() = {{"Cid", "Second"}};
    Themed::pick_friend(window, -1);
    lobby_players = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay"};
    lobby_messages = {
        LobbyMessage{1709669220, "Ann", "Anyone up for CTF tonight? Fish &amp; chips after."},
        LobbyMessage{1709669280, "Bob", "Sure, " + std::string(60, 'z')},
        LobbyMessage{1709669340, "Cid", "gg"}};
    Themed::set_status(window, "Found 2 servers.");
    for (const char* tab : {"Players", "Server Info", "Options", "Lobby"}) {
        panel->active_tab = tab;
        std::string name = std::string("details_") + tab + ".png";
        std::replace(name.begin(), name.end(), ' ', '_');
        EXPECT_TRUE(render_window().SaveFile(wxString((out / name).string()), wxBITMAP_TYPE_PNG));
    }
    // The information scrolled to its end: the extra keys, sorted, the long one cut.
    panel->active_tab = "Server Info";
    panel->server_info_scroll_offset = details::info_scroll_max(details::extra_info_keys(s).size());
    EXPECT_TRUE(render_window().SaveFile(
        wxString((out / "details_Server_Info_scrolled.png").string()), wxBITMAP_TYPE_PNG));
}

// "Copy Join Link" beside the favourite button puts the selected server's link, and only its
// address, on the clipboard.
TEST_F(DetailsPanelTest, CopyJoinLinkPutsTheSelectedServersLinkOnTheClipboard) {
    ServerRecord locked = server("S0", 3, "10.0.0.7");
    locked.set("password", "1");
    Themed::browser(window).deliver_list({locked});
    Themed::select_row(window, 0);
    panel->active_tab = "Server Info";
    wxImage image = render_panel();
    EXPECT_TRUE(has_text(image, {520, 475, 200, 16}));
    EXPECT_TRUE(click(520, 475));
    EXPECT_EQ(Themed::status(window), "Join link copied: tarnwick://join/10.0.0.7:27888");
    wxTextDataObject text;
    ASSERT_TRUE(wxTheClipboard->Open());
    const bool read = wxTheClipboard->GetData(text);
    wxTheClipboard->Close();
    ASSERT_TRUE(read);
    EXPECT_EQ(text.GetText().utf8_string(), "tarnwick://join/10.0.0.7:27888");

    // Without a selected server there is nothing to copy.
    Themed::select_row(window, -1);
    image = render_panel();
    EXPECT_FALSE(has_text(image, {520, 475, 200, 16}));
    Themed::set_status(window, "Ready.");
    click(520, 475);
    EXPECT_EQ(Themed::status(window), "Ready.");
}

}  // namespace details_panel_test
}  // namespace
}  // namespace tarnwick::ui
