/*
 * Paints the details panel with its Players, Server Info, Options and Lobby tabs and turns mouse
 * events over it into actions. Painting also prepares the mouse handling: it stores the button
 * rectangles that the hover and click handlers test, and the message heights that limit the wheel.
 * The selected server, player and friend live in the window, while the scroll offsets, the hovered
 * element and the cached message layout live here. A handler changes this state and asks the
 * window to repaint. The lobby login runs on a worker and reports back through the window's
 * lifetime.
 */
#include "modules/fear_window/details_panel_controller.h"

#include <wx/dcclient.h>

#include "modules/fear_window/fear_fonts.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/join_link_clipboard.h"
#include "modules/ui_async.h"
#include "services/browser/browser_session.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/discovery/option_aliases.h"
#include "services/discovery/server_display.h"
#include "services/friends/friend_names.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {

using details::Rect;
using details::Rgba;

wxColour colour(const Rgba& c) {
    return wxColour(c.r, c.g, c.b, c.a);
}

// Whatever a server or the lobby sent is drawn on one line, without direction overrides.
wxString text(const std::string& s) {
    return wxString::FromUTF8(single_line_text(s));
}

// Draws nothing without a graphics context or for an empty rectangle, so callers can pass the
// result of intersect unchecked.
void fill(wxGraphicsContext* gc, const Rect& r, const Rgba& c) {
    if (!gc || r.width <= 0 || r.height <= 0) return;
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(colour(c)));
    gc->DrawRectangle(r.x, r.y, r.width, r.height);
}

void outline(wxDC& dc, const Rect& r, const Rgba& c) {
    dc.SetPen(wxPen(colour(c), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.x, r.y, r.width, r.height);
}

// The sizes are held at zero when the rectangles don't meet. For x 0, width 10 against x 20, width
// 5, x becomes 20 and right 10, so the width is max(0, -10) = 0 and fill skips it.
Rect intersect(const Rect& a, const Rect& b) {
    int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width);
    int bottom = std::min(a.y + a.height, b.y + b.height);
    return {x, y, std::max(0, right - x), std::max(0, bottom - y)};
}

wxRect wx_rect(const Rect& r) {
    return wxRect(r.x, r.y, r.width, r.height);
}

void draw_text(wxDC& dc, const std::string& s, int x, int y, const Rgba& c) {
    dc.SetTextForeground(colour(c));
    dc.DrawText(text(s), x, y);
}

// Text of one list row, cut to the row's band within the list: a tall text never draws over
// the rows around it.
void draw_row_text(wxDC& dc, const std::string& s, int x, int top, int height, const Rgba& c) {
    // The band runs to the right edge of the drawing surface, converted to logical units because
    // the DC may be scaled. Only the height is cut to the row.
    const int width = dc.DeviceToLogicalXRel(dc.GetSize().x) - x;
    // The text starts beyond the surface, so there is nothing to show and no valid clip width.
    if (width <= 0) return;
    wxDCClipper clip(dc, wxRect(x, top, width, height));
    draw_text(dc, s, x, top, c);
}

// Draws pieces of text one after another; returns the x after the last.
int draw_pieces(wxDC& dc, int x, int y, const std::vector<std::pair<std::string, Rgba>>& pieces) {
    // Measures the same single-line text that draw_text draws. Measuring the raw string could
    // leave a gap or an overlap before the next piece.
    for (const auto& [s, c] : pieces) {
        draw_text(dc, s, x, y, c);
        x += dc.GetTextExtent(text(s)).x;
    }
    return x;
}

// The extent of text drawn at (x, y), as a button's rectangle.
Rect text_rect(wxDC& dc, const std::string& s, int x, int y) {
    wxSize size = dc.GetTextExtent(text(s));
    return {x, y, size.x, size.y};
}

// A button that has not been painted yet has no rectangle and so can't be hit.
bool contains(const std::optional<Rect>& r, const wxPoint& p) {
    return r && r->contains(p.x, p.y);
}

wxFont panel_font() {
    return at_layout_size(table_font());
}

// Lets the painting code bind a reference to a list even when no server is selected; being static,
// the list outlives the call.
const PlayerList& no_players() {
    static const PlayerList none;
    return none;
}

}  // namespace

// The fetcher's callback repaints the history area only. It says this->window because the bare
// name would mean the constructor's parameter, which the lambda does not capture.
DetailsPanelController::DetailsPanelController(FearMultiplayerWindow* window,
                                               BrowserSession* session)
    : window(window),
      session(session),
      font_tabs(panel_font()),
      font_table(font_tabs),
      font_stats(font_tabs),
      history_fetcher_(
          [this] { this->window->RefreshRect(wx_rect(details::HISTORY_RECT), false); }) {}

// A replacement source wins over the session, and without either the list is empty. The result is
// a reference, so the empty list has to be static.
const std::vector<std::string>& DetailsPanelController::lobby_players() const {
    static const std::vector<std::string> none;
    if (lobby_players_source) return lobby_players_source();
    return session ? session->lobby().lobby_players() : none;
}

// Chooses its source as lobby_players does. A replacement source also keeps draw_lobby_tab from
// showing the lobby's problem text on an empty board.
const std::vector<LobbyMessage>& DetailsPanelController::lobby_messages() const {
    static const std::vector<LobbyMessage> none;
    if (lobby_messages_source) return lobby_messages_source();
    return session ? session->lobby().lobby_messages() : none;
}

void DetailsPanelController::play_click() {
    window->play_select_sound();
}

// Decides the button's colour, its hover and its click alike, so the button never looks usable
// while a click on it does nothing.
bool DetailsPanelController::can_add_selected() const {
    return details::can_add_selected(
        details::selected_server(window->browser().rows(), window->selected_index),
        window->selected_player_index);
}

// Also decides whether draw_players_tab paints the selection bar in the friends list, so the bar
// and the Remove button agree.
bool DetailsPanelController::can_remove_friend() const {
    return details::can_remove_friend(window->browser().friends().names(),
                                      window->selected_friend_index);
}

// ---- Painting ----

void DetailsPanelController::draw(wxDC& dc, wxGraphicsContext* gc) {
    rect = fear::DETAILS_RECT;
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The panel's fill goes down first; the tabs and the contents of the active tab are painted
    // over it.
    fill(gc, details::R, details::PANEL_FILL_COLOR);
    draw_tabs(dc, gc);
    if (active_tab == "Players")
        draw_players_tab(dc, gc);
    else if (active_tab == "Server Info")
        draw_server_info_tab(dc);
    else if (active_tab == "Options")
        draw_options_tab(dc, gc);
    else if (active_tab == "Lobby")
        draw_lobby_tab(dc);
}

// Paints in layers: tab fills, then borders, then the strip that opens the active tab, then
// labels. Fills go through the graphics context and the rest through the DC, so each change from
// one to the other needs a flush to keep the order on screen.
void DetailsPanelController::draw_tabs(wxDC& dc, wxGraphicsContext* gc) {
    for (const auto& tab : window->tabs)
        fill(gc, tab.rect,
             tab.name == active_tab ? details::ACTIVE_TAB_COLOR : details::INACTIVE_TAB_COLOR);
    // Buffered fills could otherwise land on top of the borders drawn next.
    if (gc) gc->Flush();
    outline(dc, details::R, details::BORDER_COLOR);
    for (const auto& tab : window->tabs) outline(dc, tab.rect, details::BORDER_COLOR);
    // The active tab opens into the panel: its bottom border is painted over in its fill, from
    // one pixel inside each edge (without smoothing, so the corners keep the border colour).
    if (gc) gc->SetAntialiasMode(wxANTIALIAS_NONE);
    // For a tab at x 100 and 80 wide the strip starts at 101 and is 78 wide, so the border pixels
    // at 100 and 179 stay.
    for (const auto& tab : window->tabs)
        if (tab.name == active_tab)
            fill(gc, {tab.rect.x + 1, tab.rect.bottom(), tab.rect.width - 2, 1},
                 details::ACTIVE_TAB_COLOR);
    if (gc) {
        gc->Flush();
        // Later drawing with this context expects the default smoothing again.
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    }

    dc.SetFont(font_tabs);
    for (const auto& tab : window->tabs) {
        // The lobby's player count goes into the label, so the text has to be built before its
        // width is measured for the position.
        std::string label = details::tab_label(tab.name, lobby_players().size());
        auto [x, y] = details::tab_text_position(tab.rect, dc.GetTextExtent(text(label)).x);
        // The key must be spelled as handle_mouse_move builds it, "tab_" and the tab's name, or
        // the highlight is lost.
        bool hovered = hover_element && *hover_element == "tab_" + tab.name;
        draw_text(dc, label, x, y, hovered ? details::HOVER_COLOR : details::FONT_COLOR);
    }
}

// Paints the server's players on the left, the friends on the right and the friend buttons. All
// fills come first and are flushed once, since the text and outlines drawn through the DC have to
// lie on top of them.
void DetailsPanelController::draw_players_tab(wxDC& dc, wxGraphicsContext* gc) {
    using namespace details;
    FearMultiplayerWindow& w = *window;
    // Painting can reorder the friends here, and the selected index is replaced by the one
    // returned. It has to happen before any row is painted, so that the selection bar, the names
    // and later clicks go by the same order.
    w.selected_friend_index = w.browser().friends().order_online_first(w.selected_friend_index);

    const ServerRecord* server = selected_server(w.browser().rows(), w.selected_index);
    const PlayerList& players = server ? server->players() : no_players();
    const auto& friends = w.browser().friends().names();

    // Fills first: title strips and the selected rows.
    fill(gc, PLAYER_TITLE_RECT, HEADER_BG_COLOR);
    fill(gc, FRIENDS_TITLE_RECT, HEADER_BG_COLOR);
    // The offset is in pixels, not rows, so a list can stop with a row partly scrolled out of
    // view.
    auto row_top = [](int i, int offset) {
        return FIRST_LIST_ROW_Y + LIST_ROW_HEIGHT * i - offset;
    };
    // The stored index can outlive the list it was chosen from: the server may now have fewer
    // players, or none may be selected.
    if (w.selected_player_index >= 0 &&
        w.selected_player_index < static_cast<int>(players.size())) {
        int top = row_top(w.selected_player_index, server_players_scroll_offset);
        // The bar stays one pixel inside each side and is cut to the list area by hand, because
        // the DC's clip does not apply to the graphics context. A row scrolled fully out of view
        // gives an empty rectangle, which fill skips.
        fill(gc,
             intersect({PLAYER_ROWS_CLIP.x + 1, top, PLAYER_ROWS_CLIP.width - 2, LIST_ROW_HEIGHT},
                       PLAYER_ROWS_CLIP),
             SELECTION_COLOR);
    }
    if (can_remove_friend()) {
        int top = row_top(w.selected_friend_index, friends_scroll_offset);
        fill(gc,
             intersect({FRIENDS_ROWS_CLIP.x + 1, top, FRIENDS_ROWS_CLIP.width - 2, LIST_ROW_HEIGHT},
                       FRIENDS_ROWS_CLIP),
             SELECTION_COLOR);
    }
    if (gc) gc->Flush();

    dc.SetFont(font_table);
    std::string count = std::to_string(players.size());
    std::string maxplayers = std::to_string(server ? max_players(*server) : 0);
    // Friends on the server add a coloured number of their own: 12 players, 2 of them friends, and
    // 16 places read "Server Players (12(2)/16):". With no friends there it is "Server Players
    // (12/16):".
    int friend_players = count_friend_players(players, friends);
    if (friend_players > 0)
        draw_pieces(dc, X0, Y0,
                    {{"Server Players (" + count + "(", FONT_COLOR},
                     {std::to_string(friend_players), ONLINE_COLOR},
                     {")/" + maxplayers + "):", FONT_COLOR}});
    else
        draw_text(dc, "Server Players (" + count + "/" + maxplayers + "):", X0, Y0, FONT_COLOR);

    draw_text(dc, "Name", X0 + 5, LIST_TITLE_Y + 2, LABEL_COLOR);
    draw_text(dc, "Score", X0 + 200, LIST_TITLE_Y + 2, LABEL_COLOR);
    draw_text(dc, "Ping", X0 + 260, LIST_TITLE_Y + 2, LABEL_COLOR);
    outline(dc, PLAYER_OUTLINE_RECT, FONT_COLOR);
    {
        // This clip ends with the block, so the friends column painted afterwards is not cut by
        // it.
        wxDCClipper clip(dc, wx_rect(PLAYER_ROWS_CLIP));
        for (std::size_t i = 0; i < players.size(); ++i) {
            int top = row_top(static_cast<int>(i), server_players_scroll_offset);
            // Rows run downwards, so the first one below the area ends the loop, while a row above
            // it is only skipped. Long lists thus cost little to paint.
            if (row_below_clip(top, PLAYER_ROWS_CLIP)) break;
            if (row_above_clip(top, LIST_ROW_HEIGHT, PLAYER_ROWS_CLIP)) continue;
            const PlayerEntry& player = players[i];
            // A player entry may lack any field; the row then shows the fallback instead of
            // failing.
            auto value = [&](const char* key, const char* fallback) {
                auto it = player.find(key);
                return it == player.end() ? std::string(fallback) : it->second;
            };
            std::string name = value("player", "Unknown");
            Rgba c = has_friend(friends, name) ? FRIEND_PLAYER_COLOR : FONT_COLOR;
            draw_row_text(dc, name, X0 + 5, top, LIST_ROW_HEIGHT, c);
            draw_row_text(dc, value("score", "0"), X0 + 200, top, LIST_ROW_HEIGHT, c);
            draw_row_text(dc, value("ping", "0"), X0 + 260, top, LIST_ROW_HEIGHT, c);
        }
    }

    // A friend counts as online when there is an entry for the name in whereabouts. With 3 of 10
    // online the title reads "Friends List (3/10)"; with none it reads "Friends List: (10)".
    int online = 0;
    for (const auto& name : friends)
        online += w.browser().friends().whereabouts().count(name) ? 1 : 0;
    if (online > 0)
        draw_pieces(dc, FRIENDS_X, Y0,
                    {{"Friends List (", FONT_COLOR},
                     {std::to_string(online), ONLINE_COLOR},
                     {"/" + std::to_string(friends.size()) + ")", FONT_COLOR}});
    else
        draw_text(dc, "Friends List: (" + std::to_string(friends.size()) + ")", FRIENDS_X, Y0,
                  FONT_COLOR);
    draw_text(dc, "Name", FRIENDS_X + 5, LIST_TITLE_Y + 2, LABEL_COLOR);
    outline(dc, FRIENDS_OUTLINE_RECT, FONT_COLOR);
    {
        wxDCClipper clip(dc, wx_rect(FRIENDS_ROWS_CLIP));
        for (std::size_t i = 0; i < friends.size(); ++i) {
            int top = row_top(static_cast<int>(i), friends_scroll_offset);
            if (row_below_clip(top, FRIENDS_ROWS_CLIP)) break;
            if (row_above_clip(top, LIST_ROW_HEIGHT, FRIENDS_ROWS_CLIP)) continue;
            bool is_online = w.browser().friends().whereabouts().count(friends[i]) > 0;
            draw_row_text(dc, friends[i], FRIENDS_X + 25, top, LIST_ROW_HEIGHT,
                          is_online ? ONLINE_COLOR : FONT_COLOR);
        }
    }

    // A button that can't act stays in the disabled colour even when the stored hover key still
    // names it, for example after the selection went away without a mouse move.
    auto button_colour = [&](bool able, const char* hover_key) {
        if (!able) return DISABLED_COLOR;
        return hover_element && *hover_element == hover_key ? HOVER_COLOR : FONT_COLOR;
    };
    // From this first painting on, the mouse handlers can hit these buttons.
    friend_add_rect = ADD_SELECTED_RECT;
    friend_add_name_rect = ADD_BY_NAME_RECT;
    friend_remove_rect = REMOVE_FRIEND_RECT;
    draw_text(dc, "+ Add selected", ADD_SELECTED_RECT.x, ADD_SELECTED_RECT.y + BUTTON_TEXT_DY,
              button_colour(can_add_selected(), "add_friend"));
    draw_text(dc, "+ Add by Name", ADD_BY_NAME_RECT.x, ADD_BY_NAME_RECT.y + BUTTON_TEXT_DY,
              button_colour(true, "add_friend_by_name"));
    draw_text(dc, "- Remove", REMOVE_FRIEND_RECT.x, REMOVE_FRIEND_RECT.y + BUTTON_TEXT_DY,
              button_colour(can_remove_friend(), "remove_friend"));
}

void DetailsPanelController::draw_server_info_tab(wxDC& dc) {
    using namespace details;
    FearMultiplayerWindow& w = *window;
    dc.SetFont(font_table);
    auto hovered = [&](const char* key) { return hover_element && *hover_element == key; };

    // Set and painted before the check for a selected server, since adding a server needs no
    // selection.
    add_server_rect = ADD_SERVER_RECT;
    draw_text(dc, "+ Add New Server by IP:Port", ADD_SERVER_RECT.x + INFO_BUTTON_TEXT_DX,
              ADD_SERVER_RECT.y + BUTTON_TEXT_DY,
              hovered("add_server_btn") ? HOVER_COLOR : FONT_COLOR);

    const ServerRecord* server = selected_server(w.browser().rows(), w.selected_index);
    // The other rectangles keep their values from an earlier painting, which is why the mouse
    // handlers ask for a selected server themselves.
    if (!server) return;

    fav_server_rect = FAV_SERVER_RECT;
    // The address test has to come first: it guards the dereference of the optional port, and a
    // server without an address counts as no favourite.
    bool favorite = has_address(*server) && session->settings().is_favorite_server(
                                                server_ip(*server), *server_port(*server));
    draw_text(dc, favorite ? "- Remove Favorite" : "+ Add to Favorites",
              FAV_SERVER_RECT.x + INFO_BUTTON_TEXT_DX, FAV_SERVER_RECT.y + BUTTON_TEXT_DY,
              hovered("fav_server_btn") ? HOVER_COLOR
              : favorite                ? REMOVE_FAVORITE_COLOR
                                        : ADD_FAVORITE_COLOR);
    copy_link_rect = COPY_LINK_RECT;
    draw_text(dc, "Copy Join Link", COPY_LINK_RECT.x + INFO_BUTTON_TEXT_DX,
              COPY_LINK_RECT.y + BUTTON_TEXT_DY,
              hovered("copy_link_btn") ? HOVER_COLOR : FONT_COLOR);

    {
        wxDCClipper history_clip(dc, wx_rect(HISTORY_RECT));
        // The view is asked for by the server's address on every painting, so a repaint started by
        // the fetcher's callback picks up what it holds by then.
        draw_history(
            dc, wx_rect(HISTORY_RECT),
            history_fetcher_.view(w.browser().player_history(), server_address_key(*server)),
            {colour(FONT_COLOR), colour(BORDER_COLOR), colour(LABEL_COLOR)});
    }

    // Stays in force until the function returns, so anything to be painted outside the info rows
    // belongs above this line.
    wxDCClipper clip(dc, wx_rect(INFO_ROWS_CLIP));
    std::vector<InfoRow> rows = server_info_rows(*server);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int top = Y0 + INFO_ROW_HEIGHT * static_cast<int>(i) - server_info_scroll_offset;
        if (row_below_clip(top, INFO_ROWS_CLIP)) break;
        if (row_above_clip(top, INFO_ROW_HEIGHT, INFO_ROWS_CLIP)) continue;
        const InfoRow& row = rows[i];
        draw_row_text(dc, row.label, X0, top, INFO_ROW_HEIGHT, LABEL_COLOR);
        // Stays null for a row without an icon or when no bitmap is found, and the value then
        // starts at INFO_VALUE_X. A missing "lock" bitmap is replaced by "open".
        const wxBitmap* icon = nullptr;
        if (row.icon == "flag")
            icon = w.get_flag(country_code(*server));
        else if (row.icon == "lock")
            icon = w.icon_bitmap("lock") ? w.icon_bitmap("lock") : w.icon_bitmap("open");
        else if (!row.icon.empty())
            icon = w.icon_bitmap(row.icon);
        int x = INFO_VALUE_X;
        if (icon) {
            dc.DrawBitmap(*icon, x, top + 1, true);
            // Moves the value past the icon: one 16 pixels wide shifts it by 16 plus
            // INFO_ICON_GAP.
            x += icon->GetWidth() + INFO_ICON_GAP;
        }
        draw_row_text(dc, row.value, x, top, INFO_ROW_HEIGHT, FONT_COLOR);
    }
}

void DetailsPanelController::draw_options_tab(wxDC& dc, wxGraphicsContext* gc) {
    using namespace details;
    fill(gc, OPTIONS_TITLE_RECT, HEADER_BG_COLOR);
    if (gc) gc->Flush();
    dc.SetFont(font_table);
    draw_text(dc, "Server Options:", X0, Y0, FONT_COLOR);
    draw_text(dc, "Option", X0 + 5, OPTIONS_TITLE_RECT.y + 2, LABEL_COLOR);
    draw_text(dc, "Value", OPTION_VALUE_X, OPTIONS_TITLE_RECT.y + 2, LABEL_COLOR);
    outline(dc, OPTIONS_OUTLINE_RECT, FONT_COLOR);

    const ServerRecord* server = selected_server(window->browser().rows(), window->selected_index);
    // The title, headings and empty frame remain on screen when no server is selected.
    if (!server) return;
    wxDCClipper clip(dc, wx_rect(OPTIONS_ROWS_CLIP));
    // on_mouse_wheel counts the rows of this same list for its limit; a change to what is shown
    // here has to be made there too.
    std::vector<OptionRow> rows = read_options_themed(server_options(*server));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // details_scroll_offset also moves the lobby's player list, so handle_click sets it to 0
        // whenever a tab is clicked.
        int top =
            OPTIONS_ROWS_CLIP.y + LIST_ROW_HEIGHT * static_cast<int>(i) - details_scroll_offset;
        if (row_below_clip(top, OPTIONS_ROWS_CLIP)) break;
        if (row_above_clip(top, LIST_ROW_HEIGHT, OPTIONS_ROWS_CLIP)) continue;
        draw_row_text(dc, rows[i].first, X0 + 5, top, LIST_ROW_HEIGHT, FONT_COLOR);
        draw_row_text(dc, rows[i].second, OPTION_VALUE_X, top, LIST_ROW_HEIGHT, FONT_COLOR);
    }
}

void DetailsPanelController::draw_lobby_tab(wxDC& dc) {
    using namespace details;
    const auto& players = lobby_players();
    auto hovered = [&](const char* key) { return hover_element && *hover_element == key; };

    dc.SetFont(font_table);
    draw_text(dc, "Lobby Players (" + std::to_string(players.size()) + "):", X0, Y0, FONT_COLOR);
    const std::string refresh = "[Refresh]";
    // Aligned to the right edge of the list by subtracting the text's width. That width depends on
    // the font, so the button's rectangle is worked out anew on each painting.
    int refresh_x = X0 + LOBBY_LIST_WIDTH - dc.GetTextExtent(text(refresh)).x;
    lobby_refresh_rect = text_rect(dc, refresh, refresh_x, Y0);
    draw_text(dc, refresh, refresh_x, Y0, hovered("lobby_refresh") ? HOVER_COLOR : FONT_COLOR);

    outline(dc, LOBBY_PLAYER_BOX, FONT_COLOR);
    {
        wxDCClipper clip(dc, wx_rect(LOBBY_PLAYER_BOX));
        for (std::size_t i = 0; i < players.size(); ++i) {
            int top = LOBBY_PLAYER_BOX.y + 2 - details_scroll_offset +
                      LOBBY_PLAYER_ROW_HEIGHT * static_cast<int>(i);
            // The list may hold thousands of names; only the first few fit.
            if (top > LOBBY_PLAYER_BOX.bottom()) break;
            // A row that ends above the box is skipped; one that reaches into it is painted and
            // cut by the clip.
            if (top + LOBBY_PLAYER_ROW_HEIGHT < LOBBY_PLAYER_BOX.y) continue;
            draw_row_text(dc, players[i], X0 + 5, top, LOBBY_PLAYER_ROW_HEIGHT, FONT_COLOR);
        }
    }

    draw_text(dc, "Message Board", MESSAGE_BOARD_X, Y0, FONT_COLOR);
    const std::string post = "[Post Message]";
    int post_x = MESSAGE_BOARD_X + MESSAGE_BOARD_WIDTH - dc.GetTextExtent(text(post)).x;
    post_btn_rect = text_rect(dc, post, post_x, Y0);
    draw_text(dc, post, post_x, Y0, hovered("post_message") ? HOVER_COLOR : FONT_COLOR);

    outline(dc, MESSAGE_BOARD_RECT, FONT_COLOR);
    // The wheel handler scrolls the messages only while the pointer is inside this rectangle.
    message_board_rect = MESSAGE_BOARD_RECT;
    msg_visible_height = MESSAGE_BOARD_RECT.height;

    // Has to be set before message_layout, which measures words with whatever font the DC holds
    // and uses font_stats as part of its cache key.
    dc.SetFont(font_stats);
    const MessageLayout& layout = message_layout(dc);
    // The scroll state is lent to apply_message_layout as one struct and copied back below. The
    // wheel handler then takes its limit from the height stored here, so that limit is as recent
    // as the last painting.
    MessageScroll scroll{msg_scroll_offset, msg_total_height, msg_visible_height, last_msg_count};
    apply_message_layout(scroll, layout);
    msg_scroll_offset = scroll.offset;
    msg_total_height = scroll.total_height;
    last_msg_count = scroll.last_count;

    wxDCClipper clip(dc, wx_rect(MESSAGE_BOARD_RECT));
    for (const auto& line : layout.lines) {
        if (line.gap || line.text.empty() || !message_line_visible(line, scroll)) continue;
        // line.top counts from the start of all messages. At 100 with an offset of 40, the line
        // lands 65 pixels below the top of the board, 5 of them margin.
        draw_text(dc, line.text, MESSAGE_BOARD_X + 5,
                  MESSAGE_BOARD_RECT.y + 5 + line.top - msg_scroll_offset,
                  line.header ? MESSAGE_HEADER_COLOR : FONT_COLOR);
    }
    // Nothing to show: say why, rather than an empty board.
    if (layout.lines.empty() && session && !lobby_messages_source)
        if (const std::string& problem = session->lobby().lobby_board_problem(); !problem.empty()) {
            // The reason on a line of its own: the board is narrow.
            const std::size_t colon = problem.find(": ");
            const int line_height = dc.GetCharHeight() + 2;
            // For "Login failed: no reply" the colon is at 12: the first line takes 13 characters,
            // "Login failed:", and the second starts at 14 with "no reply". Without ": " the whole
            // text goes on the first line.
            draw_text(dc, problem.substr(0, colon == std::string::npos ? colon : colon + 1),
                      MESSAGE_BOARD_X + 5, MESSAGE_BOARD_RECT.y + 5, FONT_COLOR);
            if (colon != std::string::npos)
                draw_text(dc, problem.substr(colon + 2), MESSAGE_BOARD_X + 5,
                          MESSAGE_BOARD_RECT.y + 5 + line_height, FONT_COLOR);
        }
}

// Returns the cached layout while the font and the last MESSAGES_SHOWN messages are unchanged, and
// lays them out again otherwise. The comparison also covers the number of messages, so one added
// or removed is noticed. The reference stays good until the next call that rebuilds the layout.
const details::MessageLayout& DetailsPanelController::message_layout(wxDC& dc) {
    const auto& messages = lobby_messages();
    // Older messages are left out of the comparison: with three more than MESSAGES_SHOWN, first is
    // 3. The subtraction is made only when it can't wrap below zero.
    const std::size_t first =
        messages.size() > details::MESSAGES_SHOWN ? messages.size() - details::MESSAGES_SHOWN : 0;
    // Another font means other word widths and line breaks, even for the same messages.
    const wxString font = font_stats.GetNativeFontInfoDesc();
    // Wrapping measures every word; a repaint (hover, wheel) reuses the last layout.
    if (message_layout_valid_ && font == laid_out_font_ &&
        std::equal(messages.begin() + static_cast<std::ptrdiff_t>(first), messages.end(),
                   laid_out_messages_.begin(), laid_out_messages_.end()))
        return message_layout_;
    // Measures the cleaned single-line text, as draw_text will draw it, so that wrapped lines fit
    // the board.
    message_layout_ = details::layout_messages(
        messages, [&](const std::string& s) { return dc.GetTextExtent(text(s)).x; });
    // Kept as copies, because the lobby's own list can change before the next painting compares
    // against it.
    laid_out_messages_.assign(messages.begin() + static_cast<std::ptrdiff_t>(first),
                              messages.end());
    laid_out_font_ = font;
    message_layout_valid_ = true;
    // Goes up only when the layout is really made anew, so it tells whether the cache was used.
    ++message_layouts_made_;
    return message_layout_;
}

// ---- Mouse ----

bool DetailsPanelController::handle_mouse_move(const wxPoint& pos) {
    // Remembered so that the window is repainted only when the pointer enters or leaves an
    // element, not on every move.
    auto old = hover_element;
    hover_element.reset();
    // Tabs are tried first and win over any button stored under the same point.
    for (const auto& tab : window->tabs) {
        if (tab.rect.contains(pos.x, pos.y)) {
            hover_element = "tab_" + tab.name;
            break;
        }
    }
    if (!hover_element) {
        if (active_tab == "Players") {
            // A button that can't act gets no hover key, so it is neither highlighted nor reported
            // as something to click.
            if (contains(friend_add_rect, pos) && can_add_selected())
                hover_element = "add_friend";
            else if (contains(friend_remove_rect, pos) && can_remove_friend())
                hover_element = "remove_friend";
            else if (contains(friend_add_name_rect, pos))
                hover_element = "add_friend_by_name";
        } else if (active_tab == "Server Info") {
            if (contains(add_server_rect, pos))
                hover_element = "add_server_btn";
            else if (contains(fav_server_rect, pos) &&
                     details::selected_server(window->browser().rows(), window->selected_index))
                hover_element = "fav_server_btn";
            else if (contains(copy_link_rect, pos) &&
                     details::selected_server(window->browser().rows(), window->selected_index))
                hover_element = "copy_link_btn";
        } else if (active_tab == "Lobby") {
            if (contains(lobby_refresh_rect, pos))
                hover_element = "lobby_refresh";
            else if (contains(post_btn_rect, pos))
                hover_element = "post_message";
        }
    }
    // The result says whether the pointer is over something clickable.
    if (hover_element != old) window->Refresh();
    return hover_element.has_value();
}

// Returns true when the click was used up here. Tabs come first, then the buttons of the active
// tab; a click that hits nothing on Server Info, or lands anywhere on Options, gives false.
bool DetailsPanelController::handle_click(const wxPoint& pos) {
    for (const auto& tab : window->tabs) {
        if (!tab.rect.contains(pos.x, pos.y)) continue;
        play_click();
        active_tab = tab.name;
        // The window keeps its own copy of the active tab, so both have to change together.
        window->active_tab = tab.name;
        // Options and Lobby share this offset, and a position from one would make no sense in the
        // other. The players, friends and server info offsets are kept.
        details_scroll_offset = 0;
        // Clicking the Lobby tab asks for a new list each time, even when that tab is already
        // open.
        if (tab.name == "Lobby" && session) session->lobby().fetch_lobby_list();
        window->Refresh();
        return true;
    }
    if (active_tab == "Lobby") return handle_lobby_click(pos);
    if (active_tab == "Players") return handle_players_click(pos);
    if (active_tab == "Server Info") {
        if (contains(add_server_rect, pos)) {
            play_click();
            window->on_add_server_dialog();
            return true;
        }
        // The favourite button exists only while a server is selected.
        if (contains(fav_server_rect, pos) &&
            details::selected_server(window->browser().rows(), window->selected_index)) {
            play_click();
            toggle_favorite();
            return true;
        }
        // The click is used up even with no server selected, but then there is neither a sound nor
        // a status text.
        if (contains(copy_link_rect, pos)) {
            if (const ServerRecord* server =
                    details::selected_server(window->browser().rows(), window->selected_index)) {
                play_click();
                window->set_status(copy_join_link(*server));
                window->Refresh();
            }
            return true;
        }
    }
    return false;
}

// Uses up every click on this tab, whether or not it hits something. A click on a button that
// can't act is silent and goes no further to the lists.
bool DetailsPanelController::handle_players_click(const wxPoint& pos) {
    using namespace details;
    FearMultiplayerWindow& w = *window;
    if (contains(friend_add_rect, pos)) {
        if (can_add_selected()) {
            play_click();
            w.action_add_friend();
        }
        return true;
    }
    if (contains(friend_remove_rect, pos)) {
        if (can_remove_friend()) {
            play_click();
            w.action_remove_friend();
        }
        return true;
    }
    if (contains(friend_add_name_rect, pos)) {
        play_click();
        w.on_add_friend_by_name();
        return true;
    }

    // The x position alone picks the list; list_row_at then turns y and the scroll offset into a
    // row, or into none.
    if (pos.x >= PLAYER_ROWS_CLIP.x && pos.x < PLAYER_ROWS_CLIP.right()) {
        const ServerRecord* server = selected_server(w.browser().rows(), w.selected_index);
        auto row = list_row_at(pos.y, server_players_scroll_offset);
        // The space below the last name also gives row numbers, so the row is checked against the
        // list before it is selected.
        if (server && row && *row < static_cast<int>(server->players().size())) {
            play_click();
            // At most one of the two lists has a selection: choosing a player clears the friend,
            // and the friends branch does the reverse.
            w.selected_player_index = *row;
            w.selected_friend_index = -1;
            w.Refresh();
        }
    } else if (pos.x >= FRIENDS_ROWS_CLIP.x && pos.x < FRIENDS_ROWS_CLIP.right()) {
        auto row = list_row_at(pos.y, friends_scroll_offset);
        if (row && *row < static_cast<int>(w.browser().friends().names().size())) {
            play_click();
            w.selected_friend_index = *row;
            w.selected_player_index = -1;
            w.Refresh();
        }
    }
    return true;
}

// Tests the rectangles measured at the last painting, so the clickable area follows the text's
// real width.
bool DetailsPanelController::handle_lobby_click(const wxPoint& pos) {
    if (contains(lobby_refresh_rect, pos)) {
        play_click();
        refresh_lobby();
        return true;
    }
    if (contains(post_btn_rect, pos)) {
        play_click();
        window->post_message_action();
        return true;
    }
    return false;
}

void DetailsPanelController::refresh_lobby() {
    if (!session) return;
    // A login may retry for about a minute; more clicks meanwhile would only start more logins
    // racing for the status line and the background.
    if (lobby_refresh_running_) {
        log_line("Lobby refresh skipped: the previous one is still running.");
        return;
    }
    // Set on the interface thread before the worker starts, so a second click finds it already
    // true.
    lobby_refresh_running_ = true;
    // The worker holds a copy of what the login needs, never the window or the client.
    LobbyController::Link link = session->lobby().link();
    FearMultiplayerWindow* w = window;
    // Runs only while the window lives, and the panel lives as long as the window.
    auto apply = [w, panel = this](LoginResult result) {
        // Cleared first, and on success as well as on failure; if it stayed set, every later
        // refresh would be skipped.
        panel->lobby_refresh_running_ = false;
        w->update_background_for_credentials(std::string(login_result_text(result)));
        w->session().lobby().fetch_lobby_list();
        w->Refresh();
    };
    // Only the login runs on the worker. A failure drops its text and goes through the same steps
    // as LoginResult::error, so the status, the list and the running flag are updated then too.
    run_async([link] {
        return link.join_lobby(false);
    }).then_on_window(w->lifetime(), apply, [apply](const std::string&) mutable {
        apply(LoginResult::error);
    });
    window->Refresh();
}

// Does nothing without a selected server that has an address, since favourites are kept by IP and
// port. The same test makes it valid to dereference the port below.
void DetailsPanelController::toggle_favorite() {
    FearMultiplayerWindow& w = *window;
    const ServerRecord* server = details::selected_server(w.browser().rows(), w.selected_index);
    if (!server || !has_address(*server)) return;
    auto port = server_port(*server);
    std::string ip = server_ip(*server);
    std::string name = server_name(*server);
    if (session->settings().is_favorite_server(ip, static_cast<int>(*port))) {
        session->settings().remove_favorite_server(ip, static_cast<int>(*port));
        w.set_status("Removed " + name + " from favorites.");
    } else {
        session->settings().add_favorite_server(ip, static_cast<int>(*port));
        w.set_status("Added " + name + " to favorites.");
        // Players already there are not news to the next favourites check.
        w.browser().friends().favourites()[server_address_key(*server)] =
            favorite_state_of(*server);
    }
    w.Refresh();
}

void DetailsPanelController::handle_double_click(const wxPoint& pos) {
    using namespace details;
    if (active_tab != "Players") return;
    // Only the friends column reacts to a double click, its left edge included and its right edge
    // not.
    if (pos.x < FRIENDS_ROWS_CLIP.x || pos.x >= FRIENDS_ROWS_CLIP.right()) return;
    auto row = list_row_at(pos.y, friends_scroll_offset);
    if (!row || *row >= static_cast<int>(window->browser().friends().names().size())) return;
    // Selected before on_join is called, with the player selection cleared, so the join starts
    // with this friend as the only selection.
    window->selected_friend_index = *row;
    window->selected_player_index = -1;
    window->on_join();
}

void DetailsPanelController::on_mouse_wheel(wxMouseEvent& event) {
    using namespace details;
    FearMultiplayerWindow& w = *window;
    int step = wheel_step(event.GetWheelRotation());
    // The tab and list rectangles are in layout coordinates, so the event's position has to be
    // converted before it is compared with them.
    wxPoint pos = w.to_layout(event.GetPosition());
    const ServerRecord* server = selected_server(w.browser().rows(), w.selected_index);
    if (active_tab == "Players") {
        // Without a server the list counts as empty, and the offset is clamped to the limit for
        // zero rows.
        std::size_t players = server ? server->players().size() : 0;
        if (pos.x >= PLAYER_ROWS_CLIP.x && pos.x < PLAYER_ROWS_CLIP.right())
            server_players_scroll_offset =
                clamp_scroll(server_players_scroll_offset + step, list_scroll_max(players));
        else if (pos.x >= FRIENDS_ROWS_CLIP.x && pos.x < FRIENDS_ROWS_CLIP.right())
            friends_scroll_offset =
                clamp_scroll(friends_scroll_offset + step,
                             list_scroll_max(w.browser().friends().names().size()));
    } else if (active_tab == "Options") {
        std::size_t rows = server ? read_options_themed(server_options(*server)).size() : 0;
        details_scroll_offset = clamp_scroll(details_scroll_offset + step, list_scroll_max(rows));
    } else if (active_tab == "Server Info") {
        // With no server selected the offset stays as it is.
        if (server)
            server_info_scroll_offset = clamp_scroll(
                server_info_scroll_offset + step, info_scroll_max(extra_info_keys(*server).size()));
    } else if (active_tab == "Lobby") {
        // The limit is what does not fit: 500 pixels of messages on a board 200 high can scroll by
        // 300.
        if (contains(message_board_rect, pos))
            msg_scroll_offset =
                clamp_scroll(msg_scroll_offset + step, msg_total_height - msg_visible_height);
    }
    w.Refresh();
}

}  // namespace tarnwick::ui
