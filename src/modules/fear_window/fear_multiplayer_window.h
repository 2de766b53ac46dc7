#pragma once
// The themed main window: an 800x600 frame painted entirely by the program in the look of the
// game's menus, through one full-size child canvas. Split over several files: construction and
// state (this header and fear_multiplayer_window.cpp), painting (fear_window_paint.cpp), input and
// the filter bar (fear_window_input.cpp), the server browser's changes (fear_window_refresh.cpp),
// joining (fear_window_join.cpp), waiting for a slot (fear_window_slot_wait.cpp), lobby, friends
// and favourites (fear_window_activity.cpp), updates, adding a server and closing
// (fear_window_lifecycle.cpp); the details panel is details_panel_controller.cpp.
#include <wx/wx.h>

#include <wx/graphics.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modules/desktop_notice.h"
#include "modules/full_server_dialog.h"
#include "modules/interface_loop.h"
#include "modules/sound.h"
#include "modules/ui_async.h"
#include "modules/updates/update_window.h"
#include "services/browser/add_server.h"
#include "services/browser/browser_session.h"
#include "services/browser/game_start_watch.h"
#include "services/browser/server_browser.h"
#include "services/discovery/server_record.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/fear_window/side_actions.h"
#include "services/filter/server_filter.h"
#include "services/friends/activity_checks.h"
#include "services/game/game_installation.h"
#include "services/game/slot_wait.h"
#include "services/lobby/lobby_protocol.h"
#include "services/settings/recent_servers.h"

namespace tarnwick {
class ConfigManager;
class LobbyController;
class UpdateManager;
}  // namespace tarnwick

namespace tarnwick::test {
struct ThemedWindowAccess;
}  // namespace tarnwick::test

namespace tarnwick::ui {

class DetailsPanelController;
class FEARTaskBarIcon;

// What the themed window's list differs in: the country name's key, the sort of its header.
BrowserPolicy themed_browser_policy();

// The selected row as a number over the browser's pick, which follows its server by address:
// reading gives the row the picked server is shown on now (-1: none), writing picks the server
// on that row (-1 or a row past the end: none).
class SelectedRow {
  public:
    explicit SelectedRow(const std::unique_ptr<ServerBrowser>& browser) : browser_(browser) {}
    SelectedRow(const SelectedRow&) = delete;
    SelectedRow& operator=(const SelectedRow&) = delete;
    operator int() const;
    SelectedRow& operator=(int row);
    SelectedRow& operator++() { return *this = *this + 1; }
    SelectedRow& operator--() { return *this = *this - 1; }

  private:
    const std::unique_ptr<ServerBrowser>& browser_;
};

class FearMultiplayerWindow : public wxFrame, public RestartableWindow {
  public:
    // browser: one already searching (made with themed_browser_policy() before the window, so
    // that the search does not wait for the window); none: the window makes its own.
    explicit FearMultiplayerWindow(wxWindow* parent = nullptr,
                                   std::unique_ptr<ServerBrowser> browser = nullptr);
    ~FearMultiplayerWindow() override;

  private:
    // The details panel and the tray icon are parts of this window; the tests reach it through
    // a few named operations of their own.
    friend class DetailsPanelController;
    friend class FEARTaskBarIcon;
    friend struct test::ThemedWindowAccess;

    // ---- State (interface thread only) ----
    // The server list, its filter and searches.
    ServerBrowser& browser() { return *browser_; }
    const ServerBrowser& browser() const { return *browser_; }
    // The lobby presence, the update check and the settings round trip, over the one store.
    BrowserSession& session() { return *session_; }
    const BrowserSession& session() const { return *session_; }
    SelectedRow selected_index{browser_};
    int scroll_offset = 0;
    int visible_rows = fear::VISIBLE_ROWS;
    int row_height = fear::ROW_HEIGHT;
    std::optional<std::string> hover_element;
    std::string status_message = "Ready.";
    std::string status_icon_key = "offline";
    std::string version_text;
    wxColour version_color{186, 218, 217};
    int selected_player_index = -1;
    int selected_friend_index = -1;
    std::string active_tab = "Players";
    std::vector<fear::Button> buttons;
    std::vector<fear::Tab> tabs;
    fear::Rect version_rect = fear::INITIAL_VERSION_RECT;
    // Where the status was last drawn, and whether it was cut to fit: its tooltip shows it whole.
    fear::Rect status_rect{};
    bool status_cut = false;
    std::map<std::string, std::optional<wxBitmap>> icon_cache;
    std::map<std::string, std::optional<wxImage>> icons;
    // Starts joins and keeps the last game it started.
    GameLauncher game_launcher;

    wxTimer selection_refresh_timer;
    wxTimer heartbeat_timer;
    wxTimer server_update_timer;

    // Lives as long as the window; removed and destroyed by force_exit.
    FEARTaskBarIcon* task_bar_icon = nullptr;
    // Whether the desktop shows tray icons: without one a hidden window could never come back.
    bool tray_available = true;
    // The server-registration endpoint (the built-in site unless the settings override it).
    std::string add_server_url;
    std::unique_ptr<DetailsPanelController> details_controller;

    // Dialogs behind joining; tests replace them. The prompt gives none when cancelled.
    std::function<std::optional<std::string>(const std::string& message,
                                             const std::string& caption)>
        ask_password;
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;
    // Text entry (adding a friend by name, posting); none when cancelled.
    // value: the text the field starts with.
    std::function<std::optional<std::string>(const std::string& message, const std::string& caption,
                                             const std::string& value)>
        ask_text;
    // The offer made when the chosen server is full; tests replace it.
    using FullServerChoice = ui::FullServerChoice;
    std::function<FullServerChoice(const ServerRecord& server)> ask_full_server;
    // Desktop notification with the window as parent; tests record them instead.
    std::function<void(const std::string& title, const std::string& message)> show_notification;
    std::unique_ptr<DesktopNotifier> desktop_notifier;
    // Opens a web page in the default browser; tests record the address instead.
    std::function<bool(const std::string& url)> open_url;

    wxFont font_title, font_buttons, font_table, font_stats;
    std::optional<Sound> select_sound;
    std::optional<Sound> radio_sound;

    // ---- Status ----
    void set_status(const std::string& msg);
    void set_status_icon(const std::string& key);

    // ---- Assets ----
    wxFont load_font(const std::string& filename, int size);
    void load_assets();
    const wxBitmap* get_flag(const std::string& country_code);
    // The 16x16 icon under key as a bitmap, or null when it was not loaded.
    const wxBitmap* icon_bitmap(const std::string& key) const;
    wxColour get_server_row_color(const ServerRecord& server) const;

    // ---- Painting: draws the whole client area from the state into any DC ----
    // area (layout pixels): only what meets it is drawn, the DC being clipped to it.
    void paint_to(wxDC& dc, const std::optional<wxRegion>& area = std::nullopt);
    void draw_table(wxDC& dc, wxGraphicsContext* gc);
    void draw_footer(wxDC& dc, wxGraphicsContext* gc);
    void draw_details_panel(wxDC& dc, wxGraphicsContext* gc);
    void draw_status_bar(wxDC& dc);

    // ---- Refresh and sorting ----
    void on_find();

    // ---- Input ----
    void on_mouse_move(wxMouseEvent& event);
    void on_left_down(wxMouseEvent& event);
    void on_double_click(wxMouseEvent& event);
    void on_mouse_wheel(wxMouseEvent& event);
    void on_key_down(wxKeyEvent& event);
    void ensure_visible(int index);
    // Typed text for the filter bar (the canvas's character events).
    void on_char(wxKeyEvent& event);

    // Called after each paint of the canvas (benchmarks watch what was painted).
    std::function<void()> after_paint;

    // ---- The list filter (fear_window_input.cpp, fear_window_refresh.cpp) ----
    // Applies filter at once; it is saved a moment later, when the bar closes or at the end.
    void set_filter(ServerFilter filter);
    bool filter_open() const { return filter_open_; }
    bool filter_text_selected() const { return filter_text_selected_; }
    void open_filter();
    void close_filter();
    // The player whose name matched the filter text, per shown row (empty: none or no filter).
    std::string matched_player(int index) const;

    // ---- Settings and restart ----
    // Shows the settings dialog; a changed interface style (or a restart the dialog asked for)
    // restarts the interface once the dialog has ended.
    void on_settings();
    // Two names for the same restart: the start-up loop opens the interface the settings name.
    void restart_application();
    void reload_config() { restart_application(); }

    // ---- Updates, message of the day, adding a server (fear_window_lifecycle.cpp) ----
    // The update check's result colours the version text.
    void update_version_status(const std::optional<std::vector<UpdateComponent>>& updates);
    // Click on the version text: the update dialog, not modal; a second click raises it.
    void on_updates();
    UpdateWindow* update_window() const { return update_window_.get(); }
    void on_motd();
    // Sends the request on a background thread; the answer is shown, then a search starts.
    void add_server_action(const std::string& ip, const std::string& port);
    // Blocking; runs on the request's thread.
    static AddServerAnswer worker_add_server(const std::string& url, const ServerEntry& payload);

    // ---- Closing, hiding and exiting (fear_window_lifecycle.cpp) ----
    // Greys out the system menu's close command while closing only hides to the tray.
    void update_close_button_state();
    void on_close(wxCloseEvent& event);
    void on_iconize(wxIconizeEvent& event);
    // The one way out: timers stop, the lobby logout starts (not awaited), the tray icon goes
    // and the window is destroyed.
    void force_exit();

    // ---- Lobby presence (fear_window_activity.cpp) ----
    // The background that says whether the lobby took the player's credentials.
    void apply_login(LoginResult result);
    // "normal" or "red": the background picture now shown.
    std::string background_name() const;

    // ---- Friends and favourites (fear_window_activity.cpp) ----
    // Shows what changed about friends (and favourite servers) in the list, in order.
    void check_activity(bool favourites_too);
    void show_notice(const activity::Notice& notice);

    // Actions the details panel calls; owned by the friends, lobby and side-action parts.
    void action_add_friend();
    void on_add_friend_by_name();
    void action_remove_friend();
    void on_add_server_dialog();
    void post_message_action();
    // The message board's text until the lobby has taken it: a refused or failed post, or one
    // too long, is offered again the next time.
    const std::string& post_draft() const { return post_draft_; }
    void update_background_for_credentials(const std::string& status);
    void on_lobby_notification(const std::string& event_type, const std::string& player_name);
    // One notice for many arrivals or departures in one lobby update.
    void on_lobby_summary(const std::string& event_type, std::size_t count);

    // ---- Joining ----
    void on_join();
    // The rest of a join once its server is chosen: password prompt, the full-server offer,
    // the game start, the recent-servers list.
    void join_target(const ServerRecord& target);
    // The join's questions and error box, as this window asks them.
    JoinQuestions join_questions();
    // A server from the recent list: asked once for its state, then joined as above.
    void join_recent(const RecentServer& recent);
    void join_from_link(const JoinAddress& address) override;
    // True when the game was started.
    bool launch_game(const std::string& ip, int port, const std::string& password);

    // ---- Waiting for a free slot (fear_window_slot_wait.cpp) ----
    void start_slot_wait(const ServerRecord& server, const std::string& password);
    void cancel_slot_wait();
    bool slot_wait_active() const { return browser_->slot_wait().active(); }
    // Runs one poll at once instead of at the next tick (tests).
    void poll_slot_wait_now();
    bool is_game_running();
    platform::Process* game_process() { return game_launcher.game_process(); }

    // Play the click sound without waiting.
    void play_select_sound();

    // Results of background work are applied only while this lives.
    const Lifetime& lifetime() const { return lifetime_; }

    // The full-size child that is painted and receives the mouse and the keys.
    wxWindow* canvas() const { return canvas_; }
    // A position on the canvas in layout pixels.
    wxPoint to_layout(const wxPoint& device) const;
    // The client area in layout pixels.
    wxSize layout_size() const;

  public:
    // Repaints the canvas too.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

  private:
    void on_size(wxSizeEvent& event);
    void on_paint(wxPaintEvent& event);
    bool minimize_to_tray() const;
    void on_server_update_timer(wxTimerEvent& event);
    void on_selection_timer(wxTimerEvent& event);
    void on_heartbeat(wxTimerEvent& event);
    void on_slot_wait_end(const SlotWait& ended, const std::string& password);
    void on_char_hook(wxKeyEvent& event);
    bool char_hook_bound_ = false;
    void run_button_action(const std::string& key);

    std::optional<wxImage> bg_image_normal_, bg_image_red_, bg_image_raw_, logo_image_raw_;
    std::optional<wxBitmap> bg_bitmap_, logo_bitmap_;
    std::map<std::string, wxBitmap> icon_bitmaps_;
    wxWindow* canvas_ = nullptr;
    // Device pixels per layout pixel: the window is laid out in pixels at 96 dpi, and on Windows
    // at 150 % or 200 % everything it paints (rectangles, fonts, pictures) and every place the
    // mouse hits grows by 1.5 or 2 together. 1 elsewhere: GTK scales whole windows itself.
    double ui_scale_ = 1.0;
    void apply_ui_scale();
    // While the settings dialog runs its modal loop the window must not go away under it.
    bool settings_open_ = false;
    bool exiting_ = false;
    // The notice of the first close into the tray was shown.
    bool told_still_running_ = false;
    wxWeakRef<UpdateWindow> update_window_;

    // The browser's changes become paint; its answers are taken in batches.
    void listen_to_browser();
    std::unique_ptr<ServerBrowser> browser_;
    std::unique_ptr<BrowserSession> session_;
    wxTimer answer_timer_;
    // After a batch of answers: only the rows in view, the footer or the picked server's panel
    // that differ from what was painted are painted again (fear_window_paint.cpp).
    void repaint_changes();
    bool painting(const fear::Rect& r) const;
    struct PaintedRow {
        int index = -1;  // the shown row; -1: none (past the list's end)
        ServerRecord server;
        bool stale = false;
        bool picked = false;
        std::string player;
        bool operator==(const PaintedRow&) const = default;
    };
    // Per row in view; none: not known to be on screen whole.
    std::vector<std::optional<PaintedRow>> painted_rows_;
    std::string painted_footer_;
    std::optional<ServerRecord> painted_pick_;
    std::optional<wxRegion> paint_area_;
    // Wholly inside what is being painted.
    bool painting_whole(const fear::Rect& r) const;
    // Looks at a game just started, to tell when it ended at once.
    wxTimer game_start_timer_;
    GameStartWatch game_start_watch_;
    void on_game_start_timer();
    std::map<const wxBitmap*, wxBitmap> stale_bitmaps_;

    // The filter: the full list while one is on, and what it matched.
    void save_filter_now();
    void on_filter_save_timer(wxTimerEvent& event);
    void paste_into_filter();
    void draw_filter_bar(wxDC& dc, wxGraphicsContext* gc);
    bool filter_open_ = false;
    // Ctrl+A selected the filter's whole text: the next character, paste or erase replaces it.
    bool filter_text_selected_ = false;
    std::string post_draft_;
    // The draft sent last, and the lobby client's last successful post before it.
    struct SentPost {
        std::string text;
        double after = 0;
    };
    std::optional<SentPost> post_sent_;
    wxTimer filter_save_timer_;

    // Where the window was, its sort and its details tab, kept in the settings between starts.
    void restore_window_state();
    void remember_window_state();

    Lifetime lifetime_;
};

}  // namespace tarnwick::ui
