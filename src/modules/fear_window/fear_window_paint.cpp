// Painting of the themed window. Everything is drawn from the window state into the DC it is
// given, so tests can render into an offscreen bitmap.
#include <wx/control.h>
#include <wx/dcbuffer.h>

#include <algorithm>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/display_text.h"
#include "services/discovery/server_display.h"
#include "services/fear_window/list_filter_bar.h"
#include "services/fear_window/snapshot_rows.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {

wxColour colour(const fear::Rgba& c) {
    return wxColour(c.r, c.g, c.b, c.a);
}

// Fills go through the graphics context, which blends a colour's alpha. The context may be null,
// and then the fill is left out while the text drawn on the DC still appears.
void fill(wxGraphicsContext* gc, const fear::Rect& r, const fear::Rgba& c) {
    if (!gc) return;
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(colour(c)));
    gc->DrawRectangle(r.x, r.y, r.width, r.height);
}

void outline(wxDC& dc, const fear::Rect& r, const fear::Rgba& c) {
    dc.SetPen(wxPen(colour(c), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.x, r.y, r.width, r.height);
}

// A flag or icon as drawn on a dimmed row: grey and darker.
wxBitmap dimmed_bitmap(const wxBitmap& bitmap) {
    wxImage image = bitmap.ConvertToImage().ConvertToGreyscale();
    unsigned char* data = image.GetData();
    // wxImage keeps three bytes per pixel, red, green and blue, with any alpha in a separate
    // array, so the loop darkens the colours and leaves transparency alone. Each byte drops to 55
    // percent: 200 becomes 110.
    const long bytes = static_cast<long>(image.GetWidth()) * image.GetHeight() * 3;
    for (long i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(data[i] * 55 / 100);
    return wxBitmap(image);
}

// A triangle pointing up or down, its left edge at x, centred on the header row.
void draw_sort_arrow(wxDC& dc, int x, bool up) {
    const int w = fear::SORT_ARROW_WIDTH, h = fear::SORT_ARROW_HEIGHT;
    const int top = fear::HEADER_RECT.y + (fear::HEADER_RECT.height - h) / 2;
    // The triangle fills the rows from top to top + h - 1. Pointing up, the apex takes the first
    // row and the base the last; pointing down they swap. With a width of 7 the base would run
    // from x to x + 6 and the apex sit at x + 3.
    const int apex = up ? top : top + h - 1, base = up ? top + h - 1 : top;
    const wxPoint points[] = {{x, base}, {x + w - 1, base}, {x + (w - 1) / 2, apex}};
    dc.SetPen(wxPen(colour(fear::FONT_COLOR), 1));
    dc.SetBrush(wxBrush(colour(fear::FONT_COLOR)));
    dc.DrawPolygon(3, points);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
}

}  // namespace

void FearMultiplayerWindow::on_paint(wxPaintEvent&) {
    {
        wxAutoBufferedPaintDC dc(canvas_);
        // What needs paint, in layout pixels, rounded outwards.
        wxRegion area;
        for (wxRegionIterator it(canvas_->GetUpdateRegion()); it; ++it) {
            const wxRect box = it.GetRect();
            // Left and top are cut down, right and bottom get one more pixel before the cut. At
            // scale 1.5, a box over device pixels 10 to 19 gives left 6 (from 6.67) and right 14
            // (13.33 + 1, cut), so no touched layout pixel is missed.
            const int left = static_cast<int>(box.x / ui_scale_),
                      top = static_cast<int>(box.y / ui_scale_);
            const int right = static_cast<int>((box.GetRight() + 1) / ui_scale_ + 1),
                      bottom = static_cast<int>((box.GetBottom() + 1) / ui_scale_ + 1);
            area.Union(wxRect(left, top, right - left, bottom - top));
        }
        paint_to(dc, area);
    }
    // Called after the block above has closed: the buffered DC copies its picture to the window
    // when it is destroyed, so the hook runs with the paint finished.
    if (after_paint) after_paint();
}

// True as soon as the rectangle touches the area being painted, even in part, and for everything
// when no area is set. It decides whether something is drawn at all.
bool FearMultiplayerWindow::painting(const fear::Rect& r) const {
    return !paint_area_ ||
           paint_area_->Contains(wxRect(r.x, r.y, r.width, r.height)) != wxOutRegion;
}

// Stricter than painting(): what is left of the rectangle after taking the paint area away must be
// empty. It decides whether the painted_ fields may record a part as fully shown.
bool FearMultiplayerWindow::painting_whole(const fear::Rect& r) const {
    if (!paint_area_) return true;
    wxRegion rest(wxRect(r.x, r.y, r.width, r.height));
    rest.Subtract(*paint_area_);
    return rest.IsEmpty();
}

// Paints nothing itself: it compares the current state with what the last paints recorded in the
// painted_ fields and invalidates only what differs. The draw methods must keep those records
// true, or changes stay unseen on screen.
void FearMultiplayerWindow::repaint_changes() {
    const ServerBrowser& browser = *browser_;
    // The panel, the join button's text and the pick's row follow the picked server.
    const ServerRecord* pick = browser.selected_server();
    // With a pick, it is a change when none was painted or the painted record differs. Without
    // one, it is a change when the panel still shows a pick. Either way the whole window is
    // repainted, and the row by row comparison is not needed.
    if (pick ? !painted_pick_ || !(*painted_pick_ == *pick) : painted_pick_.has_value()) {
        Refresh();
        return;
    }
    auto repaint = [this](const fear::Rect& r) {
        const wxRect device(static_cast<int>(r.x * ui_scale_), static_cast<int>(r.y * ui_scale_),
                            static_cast<int>(r.width * ui_scale_ + 1),
                            static_cast<int>(r.height * ui_scale_ + 1));
        canvas_->RefreshRect(device, false);
    };
    // Slots added by a larger row count start empty, and an empty slot counts as changed below, so
    // new rows are painted. The max keeps a negative count from turning into a huge size.
    painted_rows_.resize(static_cast<std::size_t>(std::max(visible_rows, 0)));
    for (int i = 0; i < visible_rows; ++i) {
        const int index = scroll_offset + i;
        // Stays at its default for a slot past the end of the list. draw_table records the same
        // default for an empty slot, so a row that vanished is repainted once and then compares
        // equal.
        PaintedRow now;
        if (index >= 0 && index < static_cast<int>(browser.rows().size())) {
            const ServerRecord& server = browser.rows()[static_cast<std::size_t>(index)];
            // These must be the same values in the same order as draw_table records. Anything new
            // that changes a row's look and should be repainted from here has to be added in both
            // places.
            now = {index, server, browser.is_stale(server), index == selected_index,
                   matched_player(index)};
        }
        const auto& painted = painted_rows_[static_cast<std::size_t>(i)];
        if (!painted || !(*painted == now))
            repaint({fear::TABLE_RECT.x, fear::FIRST_ROW_Y + row_height * i, fear::TABLE_RECT.width,
                     row_height});
    }
    // draw_footer leaves painted_footer_ empty after a partial paint, so that the comparison then
    // asks for the footer again.
    if (fear::footer_totals(browser.rows().size(), browser.shown_players()) != painted_footer_)
        repaint(fear::FOOTER_RECT);
}

// Paints the window into any DC; without an area everything is drawn. The area is kept in
// paint_area_ for painting() and painting_whole() to read, and is dropped again at the end.
void FearMultiplayerWindow::paint_to(wxDC& dc, const std::optional<wxRegion>& area) {
    paint_area_ = area;
    const wxSize client = layout_size();
    dc.SetBackground(*wxBLACK_BRUSH);
    // The whole DC is cleared and gets the background, even when only a small area is due. Parts
    // outside the area then stay without their content, which does not reach the screen because a
    // paint DC is clipped to the update region.
    dc.Clear();
    // The background is made at the device size (sharper than scaled twice); the rest is
    // painted in layout pixels.
    if (bg_bitmap_) dc.DrawBitmap(*bg_bitmap_, 0, 0);
    dc.SetUserScale(ui_scale_, ui_scale_);

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The title and the logo sit above the table.
    if (painting({0, 0, client.x, fear::TABLE_RECT.y})) {
        dc.SetFont(font_title);
        dc.SetTextForeground(colour(fear::FONT_COLOR));
        wxSize title = dc.GetTextExtent("MULTIPLAYER");
        dc.DrawText("MULTIPLAYER", client.x - title.x - 20, 4);
        if (logo_bitmap_)
            dc.DrawBitmap(*logo_bitmap_, client.x - logo_bitmap_->GetWidth() - 20, 50, true);
    }

    dc.SetFont(font_buttons);
    // The join label depends on the selection, so it is made anew at each paint, whatever the
    // area. Its right edge is fixed: a label 60 pixels wide starts 60 left of JOIN_RIGHT_EDGE. The
    // mouse handlers hit-test against this same rectangle, and the width is only right with
    // font_buttons already set.
    for (auto& button : buttons) {
        if (button.key == "join") {
            button.label =
                fear::join_label(selected_index, selected_friend_index, browser_->friends().names(),
                                 browser_->friends().whereabouts());
            int width = dc.GetTextExtent(wxString::FromUTF8(button.label)).x;
            button.rect.x = fear::JOIN_RIGHT_EDGE - width;
            button.rect.width = width;
        }
    }
    for (const auto& button : buttons) {
        if (!painting(button.rect)) continue;
        bool hovered = hover_element && *hover_element == button.key;
        dc.SetTextForeground(colour(hovered ? fear::HOVER_COLOR : fear::FONT_COLOR));
        dc.DrawText(wxString::FromUTF8(button.label), button.rect.x, button.rect.y);
    }

    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (painting(fear::TABLE_RECT)) draw_table(dc, gc.get());
    if (painting(fear::FOOTER_RECT)) draw_footer(dc, gc.get());
    if (painting(fear::DETAILS_RECT)) {
        draw_details_panel(dc, gc.get());
        // The record is copied, not pointed to, so that a later change to the browser's own record
        // shows up as a difference. No pick is stored as nullopt, which repaint_changes takes as a
        // panel without a server.
        const ServerRecord* pick = browser_->selected_server();
        if (painting_whole(fear::DETAILS_RECT))
            painted_pick_ = pick ? std::optional<ServerRecord>(*pick) : std::nullopt;
        else  // a record no server has: the next batch paints it all again
            painted_pick_ = ServerRecord();
    }
    if (painting({0, fear::STATUS_RECT.y, client.x, fear::STATUS_RECT.height})) draw_status_bar(dc);
    // The graphics context draws on dc, so it is let go before the scale of dc is changed back.
    gc.reset();
    paint_area_.reset();
    // A buffered DC copies its picture to the window in device pixels.
    dc.SetUserScale(1.0, 1.0);
}

// Works in layers: backgrounds first, then the header or the filter bar, then each row's icons and
// texts, and the frame last so that no row fill covers it.
void FearMultiplayerWindow::draw_table(wxDC& dc, wxGraphicsContext* gc) {
    const fear::Rect& table = fear::TABLE_RECT;
    fill(gc, table, fear::TABLE_BG_COLOR);
    fill(gc, fear::HEADER_RECT, fear::HEADER_BG_COLOR);

    const ServerBrowser& browser = *browser_;
    int first = scroll_offset;
    // The rows really in view. With 100 servers, 12 visible rows and a scroll offset of 95,
    // min(12, 5) gives 5. An offset past the end would make it negative, and the max turns that
    // into 0.
    int count =
        std::max(0, std::min<int>(visible_rows, static_cast<int>(browser.rows().size()) - first));
    // What each row in view now shows, for the next batch to compare; a row painted in part is
    // not known to show it whole.
    painted_rows_.resize(static_cast<std::size_t>(std::max(visible_rows, 0)));
    for (int i = 0; i < visible_rows; ++i) {
        const fear::Rect row{table.x, fear::FIRST_ROW_Y + row_height * i, table.width, row_height};
        // A row outside the area keeps its earlier record, since its picture on screen does not
        // change either.
        if (!painting(row)) continue;
        auto& painted = painted_rows_[static_cast<std::size_t>(i)];
        if (!painting_whole(row)) {
            painted.reset();
        } else if (i < count) {
            const ServerRecord& server = browser.rows()[static_cast<std::size_t>(first + i)];
            painted = PaintedRow{first + i, server, browser.is_stale(server),
                                 first + i == selected_index, matched_player(first + i)};
        } else {
            painted = PaintedRow{};
        }
    }
    // Stripes follow the position on screen, not the server's index, so they stay put while the
    // list scrolls. The selection takes the place of the stripe on its row.
    for (int i = 0; i < count; ++i) {
        fear::Rect row{table.x, fear::FIRST_ROW_Y + row_height * i, table.width, row_height};
        if (first + i == selected_index)
            fill(gc, row, fear::SELECTION_COLOR);
        else if (i % 2 == 1)
            fill(gc, row, fear::STRIPE_COLOR);
    }
    // The context may hold its drawing back. Flushing puts the fills on the surface before the DC
    // writes text and icons; otherwise they could land on top of them.
    if (gc) gc->Flush();

    dc.SetFont(font_table);
    // The empty branch is deliberate: with the header outside the area, neither the filter bar nor
    // the column titles are drawn.
    if (!painting(fear::HEADER_RECT)) {
    } else if (filter_open_) {
        draw_filter_bar(dc, gc);
    } else {
        dc.SetTextForeground(colour(fear::FONT_COLOR));
        for (const auto& column : fear::COLUMNS) {
            if (!column.header_icon.empty()) {
                auto it = icon_bitmaps_.find(std::string(column.header_icon));
                if (it != icon_bitmaps_.end())
                    dc.DrawBitmap(it->second,
                                  column.left + (column.width - it->second.GetWidth()) / 2, 112,
                                  true);
            } else {
                // header_title splits the label into its text and an arrow direction. The arrow is
                // drawn as a shape, starting one space's width after the text.
                const fear::HeaderTitle title = fear::header_title(fear::header_label(
                    column, browser_->sort_column(), browser_->sort_ascending()));
                const wxString text = wxString::FromUTF8(title.text);
                dc.DrawText(text, column.left + 5, 112);
                if (title.arrow != fear::SortArrow::none)
                    draw_sort_arrow(dc, column.left + 5 + dc.GetTextExtent(text + " ").x,
                                    title.arrow == fear::SortArrow::up);
            }
        }
        // Drawn after the titles so that it lies over them. on_left_down opens the bar from this
        // same rectangle under the same conditions, so both places must change together.
        if (browser_->filter().active()) {
            // The bar is closed but its filter still applies.
            const fear::Rect& marker = fear::FILTER_MARKER_RECT;
            dc.SetPen(wxPen(colour(fear::FONT_COLOR), 1));
            dc.SetBrush(wxBrush(wxColour(fear::SELECTION_COLOR.r, fear::SELECTION_COLOR.g,
                                         fear::SELECTION_COLOR.b)));
            dc.DrawRoundedRectangle(marker.x, marker.y, marker.width, marker.height, 3);
            wxString text = wxString::FromUTF8(std::string(fear::FILTER_MARKER_TEXT));
            wxSize extent = dc.GetTextExtent(text);
            dc.SetTextForeground(colour(fear::HOVER_COLOR));
            dc.DrawText(text, marker.x + (marker.width - extent.x) / 2,
                        marker.y + (marker.height - extent.y) / 2);
        }
    }
    dc.SetFont(font_table);

    // Gives null for an icon that is not loaded, which draw_icon skips. The pointer leads into
    // icon_bitmaps_ itself, not to a copy.
    auto icon = [this](const char* key) -> const wxBitmap* {
        auto it = icon_bitmaps_.find(key);
        return it == icon_bitmaps_.end() ? nullptr : &it->second;
    };
    for (int i = 0; i < count; ++i) {
        const ServerRecord& server = browser.rows()[first + i];
        int top = fear::FIRST_ROW_Y + row_height * i;
        if (!painting({table.x, top, table.width, row_height})) continue;
        // A row of the last search whose server has not answered yet is dimmed, icons included.
        const bool stale = browser.is_stale(server);
        const fear::Rgba row_color = fear::server_row_color(server);
        dc.SetTextForeground(stale ? colour(fear::stale_row_color(row_color))
                                   : get_server_row_color(server));
        auto draw_icon = [&](const wxBitmap* bitmap, int x) {
            if (!bitmap) return;
            if (stale) {
                // The dimmed copy is made on first use and kept for later paints. The key is the
                // address of the source bitmap, so an entry stays right only while that bitmap
                // keeps its place and its picture.
                auto it = stale_bitmaps_.find(bitmap);
                if (it == stale_bitmaps_.end())
                    it = stale_bitmaps_.emplace(bitmap, dimmed_bitmap(*bitmap)).first;
                bitmap = &it->second;
            }
            dc.DrawBitmap(*bitmap, x, top + 2, true);
        };

        draw_icon(get_flag(country_code(server)), fear::COLUMNS[0].left + 5);
        draw_icon(icon(is_linux_server(server) ? "linux" : "windows"), fear::COLUMNS[1].left + 7);
        draw_icon(icon(is_locked(server) ? "lock" : "open"), fear::COLUMNS[2].left + 7);

        // One line each, whatever the server sent (or an older snapshot kept).
        std::string name = single_line_text(server_name(server));
        // In the order of columns 3 to 7: texts[c - 3] pairs the name with column 3 and the map
        // with column 7. The icons above use columns 0 to 2, so a change to the order of COLUMNS
        // has to be followed here.
        std::string texts[5] = {
            name,
            single_line_text(ping_text(server)),
            players_text(server),
            single_line_text(display_game_mode(game_type(server))),
            single_line_text(map_name(server)),
        };
        // Found by a player: the player's name follows the server's, the name giving way.
        const std::string player = single_line_text(matched_player(first + i));
        const auto& name_column = fear::COLUMNS[3];
        // Where the name's text would end if nothing cut it. It is shortened below when a player's
        // name follows, and the favourite star is placed after it.
        int name_end = name_column.left + 5 + dc.GetTextExtent(wxString::FromUTF8(name)).x;
        for (int c = 3; c < 8; ++c) {
            const auto& column = fear::COLUMNS[c];
            int clip_width = column.width;
            if (c == 3 && !player.empty()) {
                // " \u2014 player", the dash drawn as a line: the shipped table face has none.
                const wxString player_text = wxString::FromUTF8(player);
                const wxSize space = dc.GetTextExtent(" ");
                const int dash = dc.GetTextExtent("M").x;
                const int suffix_width = space.x + dash + space.x + dc.GetTextExtent(player_text).x;
                // The name gets what the player part leaves, but at least a third of the column.
                // In a column 200 wide, a suffix of 60 leaves max(66, 130) = 130. A suffix of 170
                // leaves max(66, 20) = 66, and the player's name is then cut at the column's edge.
                const int room = std::max(column.width / 3, column.width - 10 - suffix_width);
                name_end = std::min(name_end, column.left + 5 + room);
                clip_width = name_end - column.left;
                wxDCClipper clip(dc, wxRect(column.left, top, column.width, row_height));
                // Kept so that the server's name and the columns after it go back to the row's own
                // colour once the player's name is drawn.
                const wxColour name_colour = dc.GetTextForeground();
                const wxColour match_colour =
                    colour(stale ? fear::stale_row_color(fear::FILTER_MATCH_COLOR)
                                 : fear::FILTER_MATCH_COLOR);
                dc.SetPen(wxPen(match_colour, 1));
                const int dash_y = top + 2 + space.y / 2;
                dc.DrawLine(name_end + space.x, dash_y, name_end + space.x + dash, dash_y);
                dc.SetTextForeground(match_colour);
                dc.DrawText(player_text, name_end + space.x + dash + space.x, top + 2);
                dc.SetTextForeground(name_colour);
                // Moved past the player's name, so that the star follows the whole text and not
                // just the server's name.
                name_end += suffix_width;
            }
            wxDCClipper clip(dc, wxRect(column.left, top, clip_width, row_height));
            dc.DrawText(wxString::FromUTF8(texts[c - 3]), column.left + 5, top + 2);
        }

        // Favourites are looked up by address and port together, so a record lacking either gets
        // no star.
        if (has_address(server)) {
            auto port = server_port(server);
            if (port && session_->settings().is_favorite_server(server_ip(server), *port)) {
                const auto& column = fear::COLUMNS[3];
                int x = name_end + 5;
                // The star needs 16 free pixels before the column's right edge. In a column from
                // 100 to 300, x = 283 still fits (299) and x = 284 does not. After a name that
                // fills the column it is left out.
                if (const wxBitmap* star = icon("star");
                    star && x + 16 < column.left + column.width)
                    draw_icon(star, x);
            }
        }
    }
    outline(dc, table, fear::FONT_COLOR);
}

// Takes the place of the column titles while the bar is open. The highlights of the switches that
// are on are filled and flushed first, so that outlines and labels drawn through the DC lie over
// them.
void FearMultiplayerWindow::draw_filter_bar(wxDC& dc, wxGraphicsContext* gc) {
    using fear::FilterControl;
    fill(gc, fear::FILTER_BAR_RECT, fear::FILTER_BAR_COLOR);
    for (const auto& item : fear::FILTER_BAR_ITEMS)
        if (fear::filter_control_on(item.control, browser_->filter()))
            fill(gc, {item.rect.x, item.rect.y + 1, item.rect.width, item.rect.height - 2},
                 fear::SELECTION_COLOR);
    if (gc) gc->Flush();

    dc.SetFont(font_table);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    const int text_y = 112;

    // The field: prompt, text (its end kept in view) and a caret.
    const fear::Rect& field = fear::filter_bar_rect(FilterControl::field);
    dc.SetPen(wxPen(colour(fear::FONT_COLOR), 1));
    dc.DrawRectangle(field.x, field.y, field.width, field.height);
    wxString prompt = wxString::FromUTF8(std::string(fear::FILTER_PROMPT_TEXT));
    dc.SetTextForeground(colour(fear::FILTER_DIM_COLOR));
    dc.DrawText(prompt, field.x + 5, text_y);
    const int text_left = field.x + 5 + dc.GetTextExtent(prompt).x + 6;
    const int text_right = field.right() - 6;
    {
        // Keeps long text off the prompt and the field's frame. The 2 extra pixels make room for
        // the caret, which stands at text_right + 1 when the text fills the field.
        wxDCClipper clip(dc, wxRect(text_left, field.y, text_right - text_left + 2, field.height));
        if (browser_->filter().text.empty()) {
            dc.SetTextForeground(colour(fear::FILTER_DIM_COLOR));
            dc.DrawText(wxString::FromUTF8(std::string(fear::FILTER_PLACEHOLDER_TEXT)),
                        text_left + 3, text_y);
            dc.SetPen(wxPen(colour(fear::HOVER_COLOR), 1));
            dc.DrawLine(text_left, field.y + 3, text_left, field.bottom() - 2);
        } else {
            wxString text = wxString::FromUTF8(browser_->filter().text);
            const int width = dc.GetTextExtent(text).x;
            // Short text starts at the left, long text is shifted so that its end stays in view.
            // With the field's text running from 100 to 300, a width of 80 gives x = 100, and a
            // width of 250 gives x = 50, where the clip hides the first 50 pixels.
            const int x = std::min(text_left, text_right - width);
            if (filter_text_selected_) {
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(wxColour(fear::SELECTION_COLOR.r, fear::SELECTION_COLOR.g,
                                             fear::SELECTION_COLOR.b)));
                dc.DrawRectangle(x - 1, field.y + 2, width + 2, field.height - 4);
                // Back to transparent, because the rounded boxes of the switches below are drawn
                // with the current brush and would be filled too.
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
            }
            dc.SetTextForeground(colour(fear::HOVER_COLOR));
            dc.DrawText(text, x, text_y);
            dc.SetPen(wxPen(colour(fear::HOVER_COLOR), 1));
            dc.DrawLine(x + width + 1, field.y + 3, x + width + 1, field.bottom() - 2);
        }
    }

    // The switches and the ping limit, centred in their boxes; the close box.
    for (const auto& item : fear::FILTER_BAR_ITEMS) {
        // The field has been drawn above, with its own frame, text and caret.
        if (item.control == FilterControl::field) continue;
        const bool on = fear::filter_control_on(item.control, browser_->filter());
        const fear::Rect& r = item.rect;
        wxString label =
            item.control == FilterControl::close
                ? wxString::FromUTF8(std::string(fear::FILTER_CLOSE_TEXT))
                : wxString::FromUTF8(fear::filter_control_label(item.control, browser_->filter()));
        dc.SetPen(wxPen(colour(on ? fear::FONT_COLOR : fear::FILTER_DIM_COLOR), 1));
        // One pixel in at top and bottom, the same inset as the highlight filled at the start, so
        // frame and fill match.
        dc.DrawRoundedRectangle(r.x, r.y + 1, r.width, r.height - 2, 3);
        wxSize extent = dc.GetTextExtent(label);
        dc.SetTextForeground(colour(on ? fear::HOVER_COLOR : fear::FONT_COLOR));
        dc.DrawText(label, r.x + (r.width - extent.x) / 2, r.y + (r.height - extent.y) / 2);
    }
}

void FearMultiplayerWindow::draw_footer(wxDC& dc, wxGraphicsContext* gc) {
    const fear::Rect& footer = fear::FOOTER_RECT;
    fill(gc, footer, fear::FOOTER_BG_COLOR);
    if (gc) gc->Flush();
    outline(dc, footer, fear::FONT_COLOR);
    dc.SetFont(font_stats);
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    dc.DrawText("Powered by Obelane", 25, 351);
    const ServerBrowser& browser = *browser_;
    const std::string text = fear::footer_totals(browser.rows().size(), browser.shown_players());
    wxString totals = wxString::FromUTF8(text);
    // Set against the right edge: totals 120 pixels wide start at 779 - 120 - 5 = 654, so the text
    // grows to the left as the numbers get longer.
    dc.DrawText(totals, 779 - dc.GetTextExtent(totals).x - 5, 351);
    // Only a footer painted whole is known to show this text. The empty string marks it as unknown
    // for repaint_changes.
    if (painting_whole(fear::FOOTER_RECT))
        painted_footer_ = text;
    else
        painted_footer_.clear();
}

void FearMultiplayerWindow::draw_details_panel(wxDC& dc, wxGraphicsContext* gc) {
    // The controller has to exist before the first paint, as there is no check here. It also
    // receives the panel's clicks, moves and wheel turns, so drawing and hit-testing of the panel
    // stay in one place.
    details_controller->draw(dc, gc);
}

// Besides drawing, this sets status_rect, status_cut and version_rect, which the mouse handlers
// use for the tooltip and for the click on the version. They hold the places of the last time the
// bar was painted.
void FearMultiplayerWindow::draw_status_bar(wxDC& dc) {
    dc.SetFont(font_stats);
    // The version text is placed first and always drawn whole; the status gives way to it.
    wxString version = wxString::FromUTF8(version_text);
    int width = dc.GetTextExtent(version).x;
    int vx = layout_size().x - width - 20;

    int x = fear::STATUS_RECT.x;
    // Without a bitmap for the key, the message simply starts at the left edge; with one, it moves
    // right by the icon's width and 5 pixels.
    auto it = icon_bitmaps_.find(status_icon_key);
    if (it != icon_bitmaps_.end()) {
        dc.DrawBitmap(it->second, x, fear::STATUS_RECT.y, true);
        x += it->second.GetWidth() + 5;
    }
    wxString status = wxString::FromUTF8(status_message);
    // The width between the message's start and the version text, less the gap. It can turn
    // negative in a narrow window or with a long version text, so the rectangle's width is held at
    // 0.
    const int room = vx - fear::STATUS_VERSION_GAP - x;
    status_rect = {x, fear::STATUS_RECT.y, std::max(room, 0), fear::STATUS_RECT.height};
    // A message exactly as wide as the room is not cut. A longer one ends in an ellipsis, or is
    // dropped when there is no room at all, and the flag lets on_mouse_move offer the full text as
    // a tooltip.
    status_cut = dc.GetTextExtent(status).x > room;
    if (status_cut)
        status = room > 0 ? wxControl::Ellipsize(status, dc, wxELLIPSIZE_END, room,
                                                 wxELLIPSIZE_FLAGS_NONE)
                          : wxString();
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    dc.DrawText(status, x, fear::STATUS_RECT.y);

    dc.SetTextForeground(version_color);
    dc.DrawText(version, vx, fear::STATUS_RECT.y);
    version_rect = {vx, fear::STATUS_RECT.y, width, 20};
}

}  // namespace tarnwick::ui
