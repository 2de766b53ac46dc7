#pragma once
// Window tests and benchmarks only: the one way in to each main window's private state, as
// named operations (what a player, a timer or the settings would do, and readings of what the
// window shows). Tests and benchmarks use these and never name a window's members themselves.
#include <wx/event.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/classic_window/multiplayer_window.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/fear_window/fear_task_bar_icon.h"
#include "services/lobby/lobby_controller.h"

namespace tarnwick::test {

// Each hook given (not empty) replaces the window's own; the arguments are (own, given) pairs.
inline void replace_given() {}
template <class Hook, class... Rest>
void replace_given(Hook& own, Hook& given, Rest&... rest) {
    if (given) own = std::move(given);
    replace_given(rest...);
}

// The questions, message boxes and desktop a window uses; the ones set replace its own. The two
// windows differ in how they ask for a password and whether opening a page can fail; only the
// themed window asks for a text.
template <class Password, class Text, class OpenUrl>
struct Dialogs {
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message{};
    std::function<Password> ask_password{};
    std::function<Text> ask_text{};
    std::function<FullServerChoice(const ServerRecord& server)> ask_full_server{};
    std::function<void(const std::string& title, const std::string& message)> show_notification{};
    std::function<OpenUrl> open_url{};
};
using ThemedDialogs =
    Dialogs<std::optional<std::string>(const std::string& message, const std::string& caption),
            std::optional<std::string>(const std::string& message, const std::string& caption,
                                       const std::string& value),
            bool(const std::string& url)>;
using ClassicDialogs = Dialogs<std::optional<std::string>(), void(), void(const std::string& url)>;

struct ThemedWindowAccess {
    using Window = ui::FearMultiplayerWindow;

    static void replace_dialogs(Window* w, ThemedDialogs d) {
        replace_given(w->show_message, d.show_message, w->ask_password, d.ask_password, w->ask_text,
                      d.ask_text, w->ask_full_server, d.ask_full_server, w->show_notification,
                      d.show_notification, w->open_url, d.open_url);
    }
    // The desktop notice as the window would show it (not the recording hook).
    static bool show_desktop_notice(Window* w, const std::string& title, const std::string& text) {
        return w->desktop_notifier->show(title, text);
    }

    // ---- The list and what is picked in it ----
    static ServerBrowser& browser(Window* w) { return *w->browser_; }
    static const ServerBrowser& browser(const Window* w) { return *w->browser_; }
    static int selected_row(const Window* w) { return w->selected_index; }
    static void select_row(Window* w, int row) { w->selected_index = row; }
    static int scroll_offset(const Window* w) { return w->scroll_offset; }
    static void scroll_to(Window* w, int first_row) { w->scroll_offset = first_row; }
    static int picked_player(const Window* w) { return w->selected_player_index; }
    static void pick_player(Window* w, int index) { w->selected_player_index = index; }
    static int picked_friend(const Window* w) { return w->selected_friend_index; }
    static void pick_friend(Window* w, int index) { w->selected_friend_index = index; }
    static std::string matched_player(const Window* w, int row) { return w->matched_player(row); }

    // ---- Input: an event as the canvas receives it from the toolkit ----
    static void send(Window* w, wxEvent& event) {
        w->canvas_->GetEventHandler()->ProcessEvent(event);
    }
    static wxWindow* canvas(const Window* w) { return w->canvas(); }

    // ---- Painting and what it shows ----
    static void paint(Window* w, wxDC& dc) { w->paint_to(dc); }
    // Runs after each paint of the canvas (none: nothing).
    static void after_each_paint(Window* w, std::function<void()> then) {
        w->after_paint = std::move(then);
    }
    static void paint_status_bar(Window* w, wxDC& dc) { w->draw_status_bar(dc); }
    static const std::string& status(const Window* w) { return w->status_message; }
    static void set_status(Window* w, const std::string& text) { w->set_status(text); }
    static const std::string& status_icon(const Window* w) { return w->status_icon_key; }
    static fear::Rect status_rect(const Window* w) { return w->status_rect; }
    static bool status_cut(const Window* w) { return w->status_cut; }
    static const std::string& version_text(const Window* w) { return w->version_text; }
    static void set_version_text(Window* w, const std::string& text) { w->version_text = text; }
    static wxColour version_color(const Window* w) { return w->version_color; }
    static fear::Rect version_rect(const Window* w) { return w->version_rect; }
    static const std::vector<fear::Button>& buttons(const Window* w) { return w->buttons; }
    static const std::vector<fear::Tab>& tabs(const Window* w) { return w->tabs; }
    static std::string background(const Window* w) { return w->background_name(); }
    struct Fonts {
        wxFont title, buttons, table;
    };
    static Fonts fonts(const Window* w) { return {w->font_title, w->font_buttons, w->font_table}; }
    static ui::DetailsPanelController* details(const Window* w) {
        return w->details_controller.get();
    }
    static const std::string& active_tab(const Window* w) { return w->active_tab; }
    // As a click on the tab does.
    static void open_tab(Window* w, const std::string& tab) {
        w->details_controller->active_tab = tab;
        w->active_tab = tab;
    }

    // ---- The filter bar ----
    static void set_filter(Window* w, ServerFilter filter) { w->set_filter(std::move(filter)); }
    static bool filter_open(const Window* w) { return w->filter_open(); }
    static void open_filter(Window* w) { w->open_filter(); }
    static void close_filter(Window* w) { w->close_filter(); }
    static bool filter_text_selected(const Window* w) { return w->filter_text_selected(); }

    // ---- The window's timers ----
    // The period of a running timer; none while it is stopped.
    static std::optional<int> period(const wxTimer& timer) {
        return timer.IsRunning() ? std::optional<int>(timer.GetInterval()) : std::nullopt;
    }
    static std::optional<int> auto_refresh_period(const Window* w) {
        return period(w->server_update_timer);
    }
    static void stop_auto_refresh(Window* w) { w->server_update_timer.Stop(); }
    static std::optional<int> heartbeat_period(const Window* w) {
        return period(w->heartbeat_timer);
    }
    static bool selection_refresh_pending(const Window* w) {
        return w->selection_refresh_timer.IsRunning();
    }
    static void stop_selection_refresh(Window* w) { w->selection_refresh_timer.Stop(); }
    // The pause after a pick ends at once.
    static void refresh_selection_soon(Window* w) { w->selection_refresh_timer.StartOnce(1); }

    // ---- What the buttons, the panel and the timers do ----
    static void find(Window* w) { w->on_find(); }
    static void join(Window* w) { w->on_join(); }
    static void join_recent(Window* w, const RecentServer& recent) { w->join_recent(recent); }
    // What a join link handed over by a later start does.
    static void join_from_link(Window* w, const JoinAddress& address) {
        w->join_from_link(address);
    }
    static bool game_running(Window* w) { return w->is_game_running(); }
    static platform::Process* game_process(Window* w) { return w->game_process(); }
    static void open_settings(Window* w) { w->on_settings(); }
    static void restart(Window* w) { w->reload_config(); }
    static void open_updates(Window* w) { w->on_updates(); }
    static ui::UpdateWindow* update_window(const Window* w) { return w->update_window(); }
    static void show_update_result(Window* w,
                                   const std::optional<std::vector<UpdateComponent>>& updates) {
        w->update_version_status(updates);
    }
    static void open_motd(Window* w) { w->on_motd(); }
    static void add_server(Window* w, const std::string& ip, const std::string& port) {
        w->add_server_action(ip, port);
    }
    static void set_add_server_url(Window* w, const std::string& url) { w->add_server_url = url; }
    static void add_server_dialog(Window* w) { w->on_add_server_dialog(); }
    static void add_friend_by_name(Window* w) { w->on_add_friend_by_name(); }
    static void add_picked_player(Window* w) { w->action_add_friend(); }
    static void remove_picked_friend(Window* w) { w->action_remove_friend(); }
    static void post_message(Window* w) { w->post_message_action(); }
    static void exit(Window* w) { w->force_exit(); }

    // ---- The lobby ----
    static LobbyController* lobby(Window* w) { return &w->session().lobby(); }
    static void fetch_lobby_list(Window* w) { w->session().lobby().fetch_lobby_list(); }
    static void heartbeat(Window* w) { w->session().heartbeat(); }
    static bool heartbeat_login_running(const Window* w) {
        return w->session().heartbeat_login_running();
    }
    static void show_credentials(Window* w, const std::string& status) {
        w->update_background_for_credentials(status);
    }
    static void lobby_notice(Window* w, const std::string& event_type, const std::string& player) {
        w->on_lobby_notification(event_type, player);
    }

    // ---- The tray ----
    static ui::FEARTaskBarIcon* tray_icon(const Window* w) { return w->task_bar_icon; }
    static void set_tray_available(Window* w, bool available) { w->tray_available = available; }
};

struct ClassicWindowAccess {
    using Window = ui::MultiplayerWindow;

    static void replace_dialogs(Window* w, ClassicDialogs d) {
        replace_given(w->show_message, d.show_message, w->ask_password, d.ask_password,
                      w->ask_full_server, d.ask_full_server, w->show_notification,
                      d.show_notification, w->open_url, d.open_url);
    }

    // The controls a player sees and uses; tests send them the toolkit's events.
    struct Controls {
        wxPanel* main_panel;
        wxButton *find_button, *motd_button;
        wxStaticText* title_label;
        wxSearchCtrl* filter_field;
        wxCheckBox *hide_empty_box, *hide_full_box, *hide_locked_box;
        wxChoice* ping_choice;
        wxMenu* recent_menu;
        wxMenuItem* stop_wait_item;
        wxDataViewCtrl* server_list;
        wxNotebook* notebook;
        wxListCtrl* players_list;
        wxListBox* friends_listbox;
        wxButton *add_friend_button, *remove_friend_button;
        wxDataViewCtrl* details_view;
        wxTextCtrl *ip_field, *port_field;
        wxButton* add_server_button;
        wxDataViewCtrl* options_view;
        ui::NameListBox* lobby_listbox;
        wxButton *lobby_refresh_button, *settings_button, *join_button;
        wxStatusBar* status_bar;
    };
    static Controls controls(const Window* w) {
        return {w->main_panel,        w->find_button,          w->motd_button,
                w->title_label,       w->filter_field,         w->hide_empty_box,
                w->hide_full_box,     w->hide_locked_box,      w->ping_choice,
                w->recent_menu,       w->stop_wait_item,       w->server_list,
                w->notebook,          w->players_list,         w->friends_listbox,
                w->add_friend_button, w->remove_friend_button, w->details_view,
                w->ip_field,          w->port_field,           w->add_server_button,
                w->options_view,      w->lobby_listbox,        w->lobby_refresh_button,
                w->settings_button,   w->join_button,          w->status_bar};
    }
    // A click on a button, as the toolkit reports it.
    static void press(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    // ---- The list ----
    static ServerBrowser& browser(Window* w) { return *w->browser_; }
    static const ServerBrowser& browser(const Window* w) { return *w->browser_; }
    // The model over the browser's rows; null until the first list.
    static ui::ServerDataViewModel* model(const Window* w) { return w->server_model.get(); }
    // A full search runs and its rows are not all in yet.
    static bool searching(const Window* w) { return w->is_full_refreshing; }
    // The player-count chart of the Server Details tab.
    static ui::HistoryPanel* history_panel(const Window* w) { return w->history_panel; }
    static const ServerRecord* selected_record(const Window* w) { return w->selected_record(); }
    static void set_filter(Window* w, const ServerFilter& filter) { w->set_filter(filter); }
    static void search(Window* w) { w->search_servers(); }
    static void show_details(Window* w, const ServerRecord* server) {
        w->update_details_panel(server);
    }
    static ui::IconCache* icon_cache(Window* w) { return &w->icon_cache; }
    static ui::FlagIcon flag_icons(Window* w) { return w->flag_icons(); }

    // ---- The status line ----
    static std::string status_text(const Window* w, int field = 0) { return w->status_text(field); }
    static void set_status(Window* w, const std::string& text) { w->set_status(text); }

    // ---- Joining ----
    static void join(Window* w) { press(w->join_button); }
    static void join_target(Window* w, const ServerRecord& target) { w->join_target(target); }
    static bool game_running(const Window* w) { return w->game_running(); }
    static std::vector<RecentServer> recent_servers(const Window* w) { return w->recent_servers(); }

    // ---- The buttons ----
    static void find(Window* w) { press(w->find_button); }
    static void add_server(Window* w) { press(w->add_server_button); }
    static void open_settings(Window* w) { press(w->settings_button); }
    static void add_friend(Window* w) { press(w->add_friend_button); }
    static void remove_friend(Window* w) { press(w->remove_friend_button); }

    // ---- Timers and closing ----
    static std::optional<int> auto_refresh_period(const Window* w) {
        return ThemedWindowAccess::period(w->server_update_timer);
    }
    static void stop_auto_refresh(Window* w) { w->server_update_timer.Stop(); }
    static void stop_selection_refresh(Window* w) { w->selection_refresh_timer.Stop(); }
    static std::optional<int> heartbeat_period(const Window* w) {
        return ThemedWindowAccess::period(w->heartbeat_timer);
    }
    // The close request was taken: the window is hidden and goes once its logout was sent.
    static bool closing(const Window* w) { return w->closing(); }
};

}  // namespace tarnwick::test

namespace tarnwick {
using Themed = test::ThemedWindowAccess;
using Classic = test::ClassicWindowAccess;
}  // namespace tarnwick
