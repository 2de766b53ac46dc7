// Painting of the themed window. Everything is drawn from the window state into the DC it is
// given, so tests can render into an offscreen bitmap.
#include <wx/dcbuffer.h>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {

wxColour colour(const fear::Rgba& c) {
    return wxColour(c.r, c.g, c.b, c.a);
}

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

}  // namespace

void FearMultiplayerWindow::on_paint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(canvas_);
    paint_to(dc);
}

void FearMultiplayerWindow::paint_to(wxDC& dc) {
    wxSize client = GetClientSize();
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    if (bg_bitmap_) dc.DrawBitmap(*bg_bitmap_, 0, 0);

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetFont(font_title);
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    wxSize title = dc.GetTextExtent("MULTIPLAYER");
    dc.DrawText("MULTIPLAYER", client.x - title.x - 20, 4);

    if (logo_bitmap_)
        dc.DrawBitmap(*logo_bitmap_, client.x - logo_bitmap_->GetWidth() - 20, 50, true);

    dc.SetFont(font_buttons);
    for (auto& button : buttons) {
        if (button.key == "join") {
            button.label = fear::join_label(selected_index, selected_friend_index,
                                            friends_list_data, active_friends_gamestate);
            int width = dc.GetTextExtent(wxString::FromUTF8(button.label)).x;
            button.rect.x = fear::JOIN_RIGHT_EDGE - width;
            button.rect.width = width;
        }
    }
    for (const auto& button : buttons) {
        bool hovered = hover_element && *hover_element == button.key;
        dc.SetTextForeground(colour(hovered ? fear::HOVER_COLOR : fear::FONT_COLOR));
        dc.DrawText(wxString::FromUTF8(button.label), button.rect.x, button.rect.y);
    }

    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    draw_table(dc, gc.get());
    draw_footer(dc, gc.get());
    draw_details_panel(dc, gc.get());
    draw_status_bar(dc);
}

void FearMultiplayerWindow::draw_table(wxDC& dc, wxGraphicsContext* gc) {
    const fear::Rect& table = fear::TABLE_RECT;
    fill(gc, table, fear::TABLE_BG_COLOR);
    fill(gc, fear::HEADER_RECT, fear::HEADER_BG_COLOR);

    int first = scroll_offset;
    int count = std::max(0, std::min<int>(visible_rows, static_cast<int>(servers.size()) - first));
    for (int i = 0; i < count; ++i) {
        fear::Rect row{table.x, fear::FIRST_ROW_Y + row_height * i, table.width, row_height};
        if (first + i == selected_index)
            fill(gc, row, fear::SELECTION_COLOR);
        else if (i % 2 == 1)
            fill(gc, row, fear::STRIPE_COLOR);
    }
    if (gc) gc->Flush();

    dc.SetFont(font_table);
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    for (const auto& column : fear::COLUMNS) {
        if (!column.header_icon.empty()) {
            auto it = icon_bitmaps_.find(std::string(column.header_icon));
            if (it != icon_bitmaps_.end())
                dc.DrawBitmap(it->second, column.left + (column.width - it->second.GetWidth()) / 2,
                              112, true);
        } else {
            dc.DrawText(wxString::FromUTF8(fear::header_label(column, sort_col, sort_asc)),
                        column.left + 5, 112);
        }
    }

    auto icon = [this](const char* key) -> const wxBitmap* {
        auto it = icon_bitmaps_.find(key);
        return it == icon_bitmaps_.end() ? nullptr : &it->second;
    };
    for (int i = 0; i < count; ++i) {
        const ServerRecord& server = servers[first + i];
        int top = fear::FIRST_ROW_Y + row_height * i;
        dc.SetTextForeground(_get_server_row_color(server));

        if (const wxBitmap* flag = _get_flag(server.get_text("country_code", "un")))
            dc.DrawBitmap(*flag, fear::COLUMNS[0].left + 5, top + 2, true);
        if (const wxBitmap* b = icon(server.get_text("linux") == "1" ? "linux" : "windows"))
            dc.DrawBitmap(*b, fear::COLUMNS[1].left + 7, top + 2, true);
        if (const wxBitmap* b = icon(server.get_text("password") == "1" ? "lock" : "open"))
            dc.DrawBitmap(*b, fear::COLUMNS[2].left + 7, top + 2, true);

        std::string name = server.get_text("hostname");
        std::string texts[5] = {
            name,
            server.get_text("ping"),
            std::to_string(fear::player_count(server, "numplayers")) + "/" +
                std::to_string(fear::player_count(server, "maxplayers")),
            fear::display_game_mode(server.get_text("gametype")),
            server.get_text("mapname"),
        };
        for (int c = 3; c < 8; ++c) {
            const auto& column = fear::COLUMNS[c];
            wxDCClipper clip(dc, wxRect(column.left, top, column.width, row_height));
            dc.DrawText(wxString::FromUTF8(texts[c - 3]), column.left + 5, top + 2);
        }

        if (server.has("ip") && server.has("port")) {
            auto port = server.get_int("port");
            if (port && config_manager->is_favorite_server(server.get_text("ip"),
                                                           static_cast<int>(*port))) {
                const auto& column = fear::COLUMNS[3];
                int x = column.left + 5 + dc.GetTextExtent(wxString::FromUTF8(name)).x + 5;
                if (const wxBitmap* star = icon("star");
                    star && x + 16 < column.left + column.width)
                    dc.DrawBitmap(*star, x, top + 2, true);
            }
        }
    }
    outline(dc, table, fear::FONT_COLOR);
}

void FearMultiplayerWindow::draw_footer(wxDC& dc, wxGraphicsContext* gc) {
    const fear::Rect& footer = fear::FOOTER_RECT;
    fill(gc, footer, fear::FOOTER_BG_COLOR);
    if (gc) gc->Flush();
    outline(dc, footer, fear::FONT_COLOR);
    dc.SetFont(font_stats);
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    dc.DrawText("Powered by Obelane", 25, 351);
    wxString totals = wxString::FromUTF8(fear::footer_totals(servers));
    dc.DrawText(totals, 779 - dc.GetTextExtent(totals).x - 5, 351);
}

void FearMultiplayerWindow::draw_details_panel(wxDC& dc, wxGraphicsContext* gc) {
    details_controller->draw(dc, gc);
}

void FearMultiplayerWindow::draw_status_bar(wxDC& dc) {
    dc.SetFont(font_stats);
    int x = fear::STATUS_RECT.x;
    auto it = icon_bitmaps_.find(status_icon_key);
    if (it != icon_bitmaps_.end()) {
        dc.DrawBitmap(it->second, x, fear::STATUS_RECT.y, true);
        x += it->second.GetWidth() + 5;
    }
    dc.SetTextForeground(colour(fear::FONT_COLOR));
    dc.DrawText(wxString::FromUTF8(status_message), x, fear::STATUS_RECT.y);

    wxString version = wxString::FromUTF8(version_text);
    int width = dc.GetTextExtent(version).x;
    int vx = GetClientSize().x - width - 20;
    dc.SetTextForeground(version_color);
    dc.DrawText(version, vx, fear::STATUS_RECT.y);
    version_rect = {vx, fear::STATUS_RECT.y, width, 20};
}

}  // namespace tarnwick::ui
