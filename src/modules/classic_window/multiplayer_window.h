#pragma once
// The classic main window: the server browser built from the toolkit's standard widgets. Split
// over several files: construction and layout (multiplayer_window.cpp), the server list's model
// and selection over the browser (classic_server_list.cpp), the filter row and the Servers menu
// with the wait for a slot (classic_list_view.cpp), the list models (server_data_view_model.cpp)
// and the lobby, friends, joining, settings, updates and closing (classic_actions.cpp).
#include <wx/wx.h>

#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/srchctrl.h>
#include <wx/timer.h>

#include <cstdint>
#include <filesystem>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/classic_window/name_list_box.h"
#include "modules/classic_window/server_data_view_model.h"
#include "modules/desktop_notice.h"
#include "modules/full_server_dialog.h"
#include "modules/history_chart.h"
#include "modules/interface_loop.h"
#include "modules/sound.h"
#include "modules/ui_async.h"
#include "services/browser/browser_session.h"
#include "services/browser/game_start_watch.h"
#include "services/browser/server_browser.h"
#include "services/classic_window/classic_window_logic.h"
#include "services/discovery/server_record.h"
#include "services/discovery/server_search.h"
#include "services/discovery/server_snapshot.h"
#include "services/filter/server_filter.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/recent_servers.h"

namespace tarnwick {
class ConfigManager;
class UpdateManager;
}  // namespace tarnwick

namespace tarnwick::test {
struct ClassicWindowAccess;
}  // namespace tarnwick::test

namespace tarnwick::ui {

// What the classic window's list differs in: the country name's key, the texts of each step.
BrowserPolicy classic_browser_policy();

class MultiplayerWindow : public wxFrame, public RestartableWindow {
  public:
    // browser: one already searching (made with classic_browser_policy() before the window);
    // none: the window makes its own.
    MultiplayerWindow(wxWindow* parent = nullptr, const std::string& title = "Tarnwick",
                      const std::string& version = "N/A",
                      std::unique_ptr<ServerBrowser> browser = nullptr);
    ~MultiplayerWindow() override;

  private:
    // The tests reach it through a few named operations of their own.
    friend struct test::ClassicWindowAccess;

    // ---- State (interface thread only) ----
    std::string launcher_version;
    IconCache icon_cache;
    // The server list, its filter and searches.
    ServerBrowser& browser() { return *browser_; }
    const ServerBrowser& browser() const { return *browser_; }
    // The lobby presence, the update check and the settings round trip, over the one store.
    BrowserSession& session() { return *session_; }
    const BrowserSession& session() const { return *session_; }
    wxObjectDataPtr<ServerDataViewModel> server_model;
    wxTimer selection_refresh_timer;
    bool programmatic_selection_in_progress = false;
    bool is_full_refreshing = false;
    wxTimer server_update_timer;
    wxTimer heartbeat_timer;
    std::optional<wxFont> neuropol_font;

    // ---- Widgets ----
    wxPanel* main_panel = nullptr;
    wxButton* find_button = nullptr;
    wxButton* motd_button = nullptr;
    wxStaticText* title_label = nullptr;
    // The filter row above the list.
    wxSearchCtrl* filter_field = nullptr;
    wxCheckBox* hide_empty_box = nullptr;
    wxCheckBox* hide_full_box = nullptr;
    wxCheckBox* hide_locked_box = nullptr;
    wxChoice* ping_choice = nullptr;
    // The menu bar's Servers menu: recent servers and the wait for a slot.
    wxMenu* recent_menu = nullptr;
    wxMenuItem* stop_wait_item = nullptr;
    wxDataViewCtrl* server_list = nullptr;
    wxNotebook* notebook = nullptr;
    wxListCtrl* players_list = nullptr;
    wxListBox* friends_listbox = nullptr;
    wxButton* add_friend_button = nullptr;
    wxButton* remove_friend_button = nullptr;
    wxDataViewCtrl* details_view = nullptr;
    wxTextCtrl* ip_field = nullptr;
    wxTextCtrl* port_field = nullptr;
    wxButton* add_server_button = nullptr;
    HistoryPanel* history_panel = nullptr;
    wxDataViewCtrl* options_view = nullptr;
    NameListBox* lobby_listbox = nullptr;
    wxButton* lobby_refresh_button = nullptr;
    wxButton* settings_button = nullptr;
    wxButton* join_button = nullptr;
    wxStatusBar* status_bar = nullptr;

    // ---- Dialogs and the desktop; tests replace them ----
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;
    // The masked password entry; none when cancelled.
    std::function<std::optional<std::string>()> ask_password;
    std::function<FullServerChoice(const ServerRecord& server)> ask_full_server;
    std::function<void(const std::string& title, const std::string& message)> show_notification;
    std::function<void(const std::string& url)> open_url;
    std::unique_ptr<DesktopNotifier> desktop_notifier;

    // ---- Construction, images, layout ----
    void load_images();
    void load_font();
    void create_widgets();
    const wxBitmap& get_flag_icon(const std::string& country_code);
    // get_flag_icon for the list models.
    FlagIcon flag_icons() {
        return [this](const std::string& code) -> const wxBitmap& { return get_flag_icon(code); };
    }

    // ---- Status ----
    void set_status(const std::string& text);
    std::string status_text(int field = 0) const;
    void update_status_tip();

    // ---- Server list (classic_server_list.cpp) ----
    void find_servers(wxCommandEvent& event);
    void search_servers();
    void find_and_reselect_server();
    void update_details_panel(const ServerRecord* server);
    void on_server_selection_changed(wxDataViewEvent& event);
    void on_selection_timer(wxTimerEvent& event);
    void on_server_update_timer(wxTimerEvent& event);
    void on_search_running(bool running);
    // The record shown in the selected row, or null.
    const ServerRecord* selected_record() const;

    // ---- Filter (classic_list_view.cpp) ----
    // Sets the filter row's controls and narrows the list.
    void set_filter(const ServerFilter& filter);

    // ---- Lobby (classic_actions.cpp), through the lobby client ----
    void send_heartbeat(wxTimerEvent& event);
    void on_lobby_refresh(wxCommandEvent& event);
    // Shows the players the lobby client fetched.
    void on_lobby_list(LobbyListFetch fetch);

    // ---- Friends ----
    void update_friends_list_ui();
    void add_friend_action(wxCommandEvent& event);
    void remove_friend_action(wxCommandEvent& event);
    void on_players_selection_changed(wxListEvent& event);
    void on_friends_selection_changed(wxCommandEvent& event);
    // Tells the friends who came and went in the list just delivered.
    void check_player_changes();

    // ---- Join, add server, message of the day ----
    void join_action(wxCommandEvent& event);
    // Joins a server: the full-server offer, the password, the checks, the game start.
    void join_target(const ServerRecord& target);
    // A server from the recent list: asked once for its state unless listed, then joined.
    void join_recent(const RecentServer& recent);
    void join_from_link(const JoinAddress& address) override;
    void start_slot_wait(const ServerRecord& server, const std::string& password);
    void cancel_slot_wait() { browser_->slot_wait().cancel(); }
    bool slot_wait_active() const { return browser_->slot_wait().active(); }
    void poll_slot_wait_now() { browser_->slot_wait().poll_now(); }
    const std::vector<RecentServer>& recent_servers() const { return recent_; }
    std::optional<std::string> prompt_server_password();
    void on_add_server(wxCommandEvent& event);
    void motd_action(wxCommandEvent& event);
    // The game started by the last join is running (its worker has not ended).
    bool game_running() const { return game_running_; }

    // ---- Settings and restart ----
    void open_settings_window(wxCommandEvent& event);
    void restart_application();
    void reload_config() { restart_application(); }

    // ---- Updates ----
    void on_status_bar_click(wxMouseEvent& event);
    void open_update_window(wxCommandEvent& event);
    void show_update_notification(std::size_t count);

    // ---- Closing ----
    void on_close(wxCloseEvent& event);
    // The close request was taken: the window is hidden and goes once its logout was sent.
    bool closing() const { return closing_; }

    const Lifetime& lifetime() const { return lifetime_; }

    // Status texts and message boxes, in order.
    void apply_steps(const std::vector<classic::UiStep>& steps);
    // Fills the Lobby tab's list.
    void show_lobby_players(const std::vector<std::string>& names);

    // Classic_list_view.cpp.
    void create_filter_row(wxSizer* sizer);
    void create_menu_bar();
    void on_filter_control();
    void on_char_hook(wxKeyEvent& event);
    void focus_filter();
    // The model over the browser's rows after they changed; create: even when empty.
    void reset_model(bool create = false);
    bool resetting_model_ = false;
    void save_filter_now();
    void update_recent_menu();
    void update_wait_menu();
    void on_slot_wait_end(const SlotWait& ended, const std::string& password);
    // The game path and the password are usable; otherwise says why.
    bool game_ready(const std::string& password);
    void start_game(const ServerRecord& target, const std::string& password);

    wxTimer filter_save_timer_;
    // Its place and size, column widths, sort and details tab, kept in the settings.
    void restore_window_state();
    void remember_window_state();
    // The remembered sort (column, ascending), set when the list gets its model.
    std::optional<std::pair<unsigned, bool>> pending_sort_;
    // The browser's changes become the model's; its answers are taken in batches.
    void listen_to_browser();
    std::unique_ptr<ServerBrowser> browser_;
    std::unique_ptr<BrowserSession> session_;
    wxTimer answer_timer_;

    std::vector<RecentServer> recent_;
    std::optional<Sound> join_sound_;

    bool game_running_ = false;
    GameStartWatch game_start_watch_;
    // A game's quick end, told again once the lobby list that follows it is shown.
    struct QuickEndNews {
        std::uint64_t game = 0;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<QuickEndNews> quick_end_news_;
    bool settings_open_ = false;
    bool closing_ = false;
    Lifetime lifetime_;
};

}  // namespace tarnwick::ui
