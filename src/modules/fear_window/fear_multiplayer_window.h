#pragma once
// The themed main window: an 800x600 frame painted entirely by the program in the look of the
// game's menus. Split over several files: construction and state (this header and
// fear_multiplayer_window.cpp), painting (fear_window_paint.cpp), input (fear_window_input.cpp)
// and the server list refresh (fear_window_refresh.cpp).
#include <wx/wx.h>

#include <wx/graphics.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/interface_loop.h"
#include "modules/sound.h"
#include "services/fear_window_logic.h"
#include "services/server_record.h"

namespace tarnwick {
class ConfigManager;
namespace platform {
class Process;
}
}  // namespace tarnwick

namespace tarnwick::ui {

class FearMultiplayerWindow : public wxFrame, public RestartableWindow {
  public:
    explicit FearMultiplayerWindow(wxWindow* parent = nullptr);
    ~FearMultiplayerWindow() override;

    // ---- State (interface thread only) ----
    std::vector<ServerRecord> servers;
    int selected_index = -1;
    int scroll_offset = 0;
    int visible_rows = fear::VISIBLE_ROWS;
    int row_height = fear::ROW_HEIGHT;
    std::string sort_col = "numplayers";
    bool sort_asc = false;
    std::optional<std::string> hover_element;
    std::string status_message = "Ready.";
    std::string status_icon_key = "offline";
    std::string version_text;
    wxColour version_color{186, 218, 217};
    std::vector<std::string> friends_list_data;
    int selected_player_index = -1;
    int selected_friend_index = -1;
    std::map<std::string, std::string> active_friends_gamestate;
    std::string active_tab = "Players";
    std::vector<fear::Button> buttons;
    std::vector<fear::Tab> tabs;
    fear::Rect version_rect = fear::INITIAL_VERSION_RECT;
    std::map<std::string, std::optional<wxBitmap>> icon_cache;
    std::map<std::string, std::optional<wxImage>> icons;
    std::unique_ptr<platform::Process> game_process;

    wxTimer selection_refresh_timer;
    wxTimer heartbeat_timer;
    wxTimer server_update_timer;

    std::shared_ptr<ConfigManager> config_manager;

    wxFont font_title, font_buttons, font_table, font_stats;
    std::optional<Sound> select_sound;
    std::optional<Sound> radio_sound;

    // ---- Status ----
    void set_status(const std::string& msg);
    void _set_status_icon(const std::string& key);

    // ---- Assets ----
    wxFont load_font(const std::string& filename, int size);
    void load_assets();
    const wxBitmap* _get_flag(const std::string& country_code);
    wxColour _get_server_row_color(const ServerRecord& server) const;

    // ---- Painting: draws the whole client area from the state into any DC ----
    void paint_to(wxDC& dc);
    void draw_table(wxDC& dc, wxGraphicsContext* gc);
    void draw_footer(wxDC& dc, wxGraphicsContext* gc);
    void draw_details_panel(wxDC& dc, wxGraphicsContext* gc);
    void draw_status_bar(wxDC& dc);

    // ---- Refresh and sorting ----
    void on_find();
    void _update_servers(std::vector<ServerRecord> new_servers);
    void _sort_servers();
    void _update_single_server(int idx, const ServerRecord& new_data);

    // ---- Input ----
    void on_mouse_move(wxMouseEvent& event);
    void on_left_down(wxMouseEvent& event);
    void on_double_click(wxMouseEvent& event);
    void on_mouse_wheel(wxMouseEvent& event);
    void on_key_down(wxKeyEvent& event);
    void _ensure_visible(int index);

    // ---- Actions owned by other parts of the window; they log until those arrive ----
    void on_settings();
    void on_motd();
    void on_join();
    void on_updates();
    void _fetch_lobby_list();
    void _check_updates();
    void _initial_lobby_setup();
    void _check_friends_status();
    void _check_favorites_status();

    // Details panel hand-off; the panel consumes nothing until it exists.
    bool details_handle_click(const wxPoint& pos);
    void details_handle_mouse_move(const wxPoint& pos);
    void details_handle_double_click(const wxPoint& pos);
    void details_on_mouse_wheel(wxMouseEvent& event);

    // Play the click sound without waiting.
    void play_select_sound();

  private:
    void on_size(wxSizeEvent& event);
    void on_paint(wxPaintEvent& event);
    void on_close(wxCloseEvent& event);
    void _on_server_update_timer(wxTimerEvent& event);
    void _on_selection_timer(wxTimerEvent& event);
    void _on_heartbeat(wxTimerEvent& event);
    void _worker_refresh_single_server(int idx, std::string ip, int port);
    void _load_friends();
    void _run_button_action(const std::string& key);

    std::optional<wxImage> bg_image_normal_, bg_image_red_, bg_image_raw_, logo_image_raw_;
    std::optional<wxBitmap> bg_bitmap_, logo_bitmap_;
    std::map<std::string, wxBitmap> icon_bitmaps_;
};

}  // namespace tarnwick::ui
