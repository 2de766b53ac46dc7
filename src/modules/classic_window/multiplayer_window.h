#pragma once
// The classic main window: the server browser built from the toolkit's standard widgets. Split
// over several files: construction and layout (multiplayer_window.cpp), the server list with its
// searches and selection (classic_server_list.cpp) and the lobby, friends, joining, settings,
// updates and closing (classic_actions.cpp).
#include <wx/wx.h>

#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/srchctrl.h>
#include <wx/timer.h>

#include <cstdint>
#include <filesystem>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/classic_window/server_data_view_model.h"
#include "modules/desktop_notice.h"
#include "modules/interface_loop.h"
#include "modules/slot_wait_runner.h"
#include "modules/sound.h"
#include "modules/ui_async.h"
#include "services/classic_window/classic_window_logic.h"
#include "services/discovery/server_record.h"
#include "services/discovery/server_search.h"
#include "services/discovery/server_snapshot.h"
#include "services/filter/server_filter.h"
#include "services/filter/server_list_view.h"
#include "services/settings/recent_servers.h"

namespace tarnwick {
class ConfigManager;
class UpdateManager;
}  // namespace tarnwick

namespace tarnwick::ui {

class MultiplayerWindow : public wxFrame, public RestartableWindow {
  public:
    MultiplayerWindow(wxWindow* parent = nullptr, const std::string& title = "Tarnwick",
                      const std::string& version = "N/A");
    ~MultiplayerWindow() override;

    // ---- State (interface thread only) ----
    std::string launcher_version;
    std::shared_ptr<ConfigManager> config_manager;
    std::shared_ptr<UpdateManager> update_manager;
    IconCache icon_cache;
    // The list shown: the last full search's (or, until it delivers, the last launch's
    // snapshot), narrowed by the filter when one is set; and its records by position (the same
    // objects).
    std::vector<ServerRecord> servers_info;
    std::map<int, ServerRecord*> server_info_cache;
    wxObjectDataPtr<ServerDataViewModel> server_model;
    std::vector<std::string> friends_list_data;
    std::map<std::string, std::string> active_players;
    wxTimer selection_refresh_timer;
    int last_selected_row = -1;
    std::optional<std::pair<std::string, int>> last_selected_server_id;
    bool programmatic_selection_in_progress = false;
    bool is_full_refreshing = false;
    wxTimer server_update_timer;
    wxTimer heartbeat_timer;
    // One-shot: the silent update check after the lobby start-up and after the update dialog.
    wxTimer update_check_timer;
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
    wxDataViewCtrl* options_view = nullptr;
    wxListBox* lobby_listbox = nullptr;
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
    void _load_images();
    void _load_font();
    void _create_widgets();
    const wxBitmap& _get_flag_icon(const std::string& country_code);

    // ---- Status ----
    void set_status(const std::string& text);
    std::string status_text(int field = 0) const;

    // ---- Server list (classic_server_list.cpp) ----
    void find_servers(wxCommandEvent& event);
    void _find_servers();
    void _update_server_list(std::vector<ServerRecord> servers);
    void _find_and_reselect_server();
    void _update_details_panel(const ServerRecord* server);
    void _on_server_selection_changed(wxDataViewEvent& event);
    void _on_selection_timer(wxTimerEvent& event);
    void _on_server_update_timer(wxTimerEvent& event);
    // The record shown in the selected row, or null.
    ServerRecord* selected_record();

    // ---- Filter and the last search's servers (classic_list_view.cpp) ----
    const ServerFilter& filter() const { return filter_; }
    // Sets the filter row's controls and narrows the list.
    void set_filter(const ServerFilter& filter);
    // Every server of the list, the filter's choice or not.
    const std::vector<ServerRecord>& all_servers() const { return view_.all(servers_info); }
    // The row shows the last search's record, not yet refreshed.
    bool row_is_stale(unsigned int row) const;
    // The player whose name the filter text found on the row's server; empty otherwise.
    std::string matched_player(unsigned int row) const;
    bool showing_snapshot() const { return snapshot_state_ == SnapshotState::shown; }
    // What the status line last said of the list ("Found 3 servers with 7 total players.",
    // "Last search: 14:02. Finding servers..."), before the filter's count; the lobby's texts
    // may have followed it.
    const std::string& list_status() const { return list_status_; }

    // ---- Lobby (classic_actions.cpp) ----
    void _initial_setup();
    // Logs in on a background thread; then_apply gets the result on the interface thread.
    void _verify_user_and_join_lobby(bool silent = false,
                                     std::function<void(bool)> then_apply = {});
    void _send_heartbeat(wxTimerEvent& event);
    // Sends the logout from a background thread; on_sent (if any) runs on the interface thread
    // once it was sent or failed.
    void _logout_lobby(std::function<void()> on_sent = {});
    void on_lobby_refresh(wxCommandEvent& event);
    void _fetch_lobby_list();

    // ---- Friends ----
    void _load_friends();
    void _save_friends();
    void _update_friends_list_ui();
    void _add_friend_action(wxCommandEvent& event);
    void _remove_friend_action(wxCommandEvent& event);
    void _on_players_selection_changed(wxListEvent& event);
    void _on_friends_selection_changed(wxCommandEvent& event);
    void _check_player_changes(const std::vector<ServerRecord>& servers);

    // ---- Join, add server, message of the day ----
    void join_action(wxCommandEvent& event);
    // Joins a server: the full-server offer, the password, the checks, the game start.
    void join_target(const ServerRecord& target);
    // A server from the recent list: asked once for its state unless listed, then joined.
    void join_recent(const RecentServer& recent);
    void start_slot_wait(const ServerRecord& server, const std::string& password);
    void cancel_slot_wait() { slot_wait_.cancel(); }
    bool slot_wait_active() const { return slot_wait_.active(); }
    void poll_slot_wait_now() { slot_wait_.poll_now(); }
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
    void _silent_update_check();
    void _show_update_notification(std::size_t count);

    // ---- Closing ----
    void _on_close(wxCloseEvent& event);
    // The close request was taken: the window is hidden and goes once its logout was sent.
    bool closing() const { return closing_; }

    const Lifetime& lifetime() const { return lifetime_; }

    // Status texts and message boxes, in order.
    void _apply_steps(const std::vector<classic::UiStep>& steps);
    // Fills the Lobby tab's list.
    void _show_lobby_players(const std::vector<std::string>& names);

  private:
    void _on_friend_buttons();

    // Classic_list_view.cpp.
    void _create_filter_row(wxSizer* sizer);
    void _create_menu_bar();
    void _on_filter_control();
    void _on_char_hook(wxKeyEvent& event);
    // The model over servers_info after the list changed; create: even when empty.
    void _reset_model(bool create = false);
    void _show_list_status();
    void _save_filter_now();
    // The launch search shows the last search's servers and refreshes them as answers come.
    void _watch_launch_search(SearchPipelineOptions& options);
    void _show_snapshot(std::optional<ServerSnapshot> snapshot);
    void _end_snapshot_view();
    void _flush_live_answers();
    void _apply_live_answers(std::vector<ServerRecord> answers);
    void _update_recent_menu();
    void _update_wait_menu();
    void _on_slot_wait_end(const SlotWait& ended, const std::string& password);
    // The game path and the password are usable; otherwise says why.
    bool _game_ready(const std::string& password);
    void _start_game(const ServerRecord& target, const std::string& password);

    ServerFilter filter_;
    // The full list behind servers_info while filtered, and the rows not yet refreshed.
    ServerListView view_;
    wxTimer filter_save_timer_;
    // What the status says of the list, before the filter's count.
    std::string list_status_;

    enum class SnapshotState { loading, shown, done };
    SnapshotState snapshot_state_ = SnapshotState::loading;
    std::int64_t snapshot_searched_at_ = 0;
    // When the shown list was searched (unix seconds); 0 while there is none. A search that no
    // server answered leaves that list in place, greyed.
    std::int64_t list_searched_at_ = 0;
    void _keep_last_list();
    std::shared_ptr<AnswerInbox> live_answers_;
    wxTimer live_answer_timer_;
    // Every answer of the running search, so servers new to the list show as they answer.
    std::shared_ptr<AnswerInbox> new_rows_;
    wxTimer new_rows_timer_;
    void _add_new_rows();
    void _stop_new_rows();

    std::vector<RecentServer> recent_;
    std::optional<Sound> join_sound_;

    bool game_running_ = false;
    bool settings_open_ = false;
    bool closing_ = false;
    Lifetime lifetime_;
    SlotWaitRunner slot_wait_{lifetime_};
};

}  // namespace tarnwick::ui
