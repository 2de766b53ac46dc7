#pragma once
// The lower part of the themed window: four tabs over a translucent area showing the selected
// server's players next to the friends list, its information, its game options, or the lobby.
// It keeps only scroll positions, the active tab and where its text buttons were painted; all
// other state is the window's.
#include <wx/wx.h>

#include <wx/graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/history_chart.h"
#include "services/fear_window/details_panel_logic.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick {
class BrowserSession;
}  // namespace tarnwick

namespace tarnwick::ui {

class FearMultiplayerWindow;

class DetailsPanelController {
  public:
    // session: the window's, for the settings store and the lobby client.
    DetailsPanelController(FearMultiplayerWindow* window, BrowserSession* session);

    void draw(wxDC& dc, wxGraphicsContext* gc);
    // True when the click was consumed.
    bool handle_click(const wxPoint& pos);
    // True when a panel element is under the mouse.
    bool handle_mouse_move(const wxPoint& pos);
    void handle_double_click(const wxPoint& pos);
    void on_mouse_wheel(wxMouseEvent& event);

    FearMultiplayerWindow* window;
    BrowserSession* session;

    std::string active_tab = "Players";
    std::optional<std::string> hover_element;
    fear::Rect rect;

    int server_players_scroll_offset = 0;
    int friends_scroll_offset = 0;
    int server_info_scroll_offset = 0;
    int details_scroll_offset = 0;
    int msg_scroll_offset = 0;
    int msg_total_height = 0;
    int msg_visible_height = 0;
    std::size_t last_msg_count = 0;

    std::optional<fear::Rect> friend_add_rect, friend_add_name_rect, friend_remove_rect,
        add_server_rect, fav_server_rect, copy_link_rect, lobby_refresh_rect, post_btn_rect,
        message_board_rect;

    wxFont font_tabs, font_table, font_stats;

    // True while the login started by "[Refresh]" runs.
    bool lobby_refresh_running() const { return lobby_refresh_running_; }

    // Where the lobby tab's lists come from: the lobby client unless replaced.
    std::function<const std::vector<std::string>&()> lobby_players_source;
    std::function<const std::vector<LobbyMessage>&()> lobby_messages_source;

    // How many times the board has been laid out (kept until the messages or font change).
    std::size_t message_layouts_made() const { return message_layouts_made_; }

  private:
    const std::vector<std::string>& lobby_players() const;
    const std::vector<LobbyMessage>& lobby_messages() const;
    const details::MessageLayout& message_layout(wxDC& dc);

    // The board's layout and what it was made from.
    details::MessageLayout message_layout_;
    std::vector<LobbyMessage> laid_out_messages_;
    wxString laid_out_font_;
    bool message_layout_valid_ = false;
    std::size_t message_layouts_made_ = 0;

    void draw_tabs(wxDC& dc, wxGraphicsContext* gc);
    void draw_players_tab(wxDC& dc, wxGraphicsContext* gc);
    void draw_server_info_tab(wxDC& dc);
    void draw_options_tab(wxDC& dc, wxGraphicsContext* gc);
    void draw_lobby_tab(wxDC& dc);

    bool handle_players_click(const wxPoint& pos);
    bool handle_lobby_click(const wxPoint& pos);
    void toggle_favorite();
    void refresh_lobby();
    void play_click();
    bool can_add_selected() const;
    bool can_remove_friend() const;

    bool lobby_refresh_running_ = false;
    // The selected server's player-count history, read in the background.
    HistoryFetcher history_fetcher_;
};

}  // namespace tarnwick::ui
