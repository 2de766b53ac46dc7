// The classic window beyond the server list: lobby presence, friends, joining, adding a server,
// the message of the day, settings with restart, the update notice and closing. Network work runs
// on background threads that only read copies and post what to show.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "modules/browser_start.h"
#include "modules/classic_window/multiplayer_window.h"
#include "modules/config_window/config_window.h"
#include "modules/updates/update_window.h"
#include "modules/window_memory.h"
#include "platform/utf8_path.h"
#include "services/browser/add_server.h"
#include "services/config_window/config_window_logic.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/core/web_hosts.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_snapshot.h"
#include "services/game/game_installation.h"
#include "services/settings/config_manager.h"
#include "services/settings/window_state.h"
#include "services/updates/update_manager.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The icon none leaves the switch and gets the plain OK box at the end.
long box_style(classic::UiStep::Icon icon) {
    switch (icon) {
        case classic::UiStep::Icon::error:
            return wxOK | wxICON_ERROR;
        case classic::UiStep::Icon::warning:
            return wxOK | wxICON_WARNING;
        case classic::UiStep::Icon::information:
            return wxOK | wxICON_INFORMATION;
        case classic::UiStep::Icon::none:
            break;
    }
    return wxOK;
}

// How long a game's quick end stays worth telling again once the lobby is back.
constexpr std::chrono::seconds QUICK_END_NEWS{30};

}  // namespace

// Carries the steps out in the order given, so of several status texts the last one stays. Every
// step that is not a status becomes a message box.
void MultiplayerWindow::apply_steps(const std::vector<classic::UiStep>& steps) {
    for (const classic::UiStep& step : steps) {
        if (step.kind == classic::UiStep::Kind::status)
            set_status(step.text);
        else
            show_message(step.text, step.caption, box_style(step.icon));
    }
}

// ---- Lobby ----

void MultiplayerWindow::send_heartbeat(wxTimerEvent&) {
    // A failed heartbeat shows nothing; the next tick tries again.
    session_->heartbeat();
}

void MultiplayerWindow::on_lobby_refresh(wxCommandEvent&) {
    session_->start_lobby();
}

// Shows the outcome of a lobby list fetch, then settles the news of a quick game end left by
// start_game. The news comes second so that the lobby's status does not overwrite it. With
// no_lobby the names and status stay untouched, but the news is still dealt with.
void MultiplayerWindow::on_lobby_list(LobbyListFetch fetch) {
    if (fetch != LobbyListFetch::no_lobby) {
        classic::LobbyListOutcome outcome =
            classic::lobby_list_outcome(fetch, session_->lobby().lobby_players());
        if (outcome.names) show_lobby_players(*outcome.names);
        set_status(outcome.status);
    }
    if (quick_end_news_) {
        // The exchange empties the member before the checks, so the news gets a single chance. An
        // end 12 seconds ago is told again; one 30 seconds ago, or one followed by another join,
        // is dropped for good.
        const QuickEndNews news = *std::exchange(quick_end_news_, std::nullopt);
        if (game_start_watch_.current() == news.game &&
            std::chrono::steady_clock::now() - news.at < QUICK_END_NEWS)
            set_status(news.text);
    }
}

void MultiplayerWindow::show_lobby_players(const std::vector<std::string>& names) {
    lobby_listbox->Set(names);
}

// ---- Friends ----

void MultiplayerWindow::update_friends_list_ui() {
    wxArrayString items;
    for (const std::string& name : browser_->friends().names()) items.Add(wxString::FromUTF8(name));
    friends_listbox->Set(items);
    // Refilling the list box clears its selection without an event, so the remove button is
    // switched off by hand. The add button goes off too and is decided anew at the next selection
    // change in the players list.
    add_friend_button->Disable();
    remove_friend_button->Disable();
}

namespace {
// The player name of the first selected row of the players list, if any.
std::optional<std::string> selected_player(wxListCtrl* list) {
    // Starting from -1 includes the first row in the search; a result of -1 means nothing is
    // selected.
    const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return std::nullopt;
    return list->GetItemText(row, 0).utf8_string();
}
}  // namespace

// Only a real addition rebuilds the friends list. A name that cannot be stored is explained in a
// box, and one already there ends quietly, which keeps the selection in the friends list.
void MultiplayerWindow::add_friend_action(wxCommandEvent&) {
    const std::optional<std::string> name = selected_player(players_list);
    if (!name) return;
    switch (browser_->friends().add(*name)) {
        case FriendsWatch::Added::unstorable:
            show_message(activity::unstorable_friend_text(*name),
                         std::string(activity::INVALID_NAME_TITLE), wxOK | wxICON_WARNING);
            return;
        case FriendsWatch::Added::already_there:
            return;
        case FriendsWatch::Added::added:
            break;
    }
    update_friends_list_ui();
}

void MultiplayerWindow::remove_friend_action(wxCommandEvent&) {
    const int selection = friends_listbox->GetSelection();
    // The row number itself is handed to remove, so the list box must show the names in the order
    // of friends().names(), the way update_friends_list_ui fills it.
    if (selection == wxNOT_FOUND ||
        !browser_->friends().remove(static_cast<std::size_t>(selection)))
        return;
    update_friends_list_ui();
}

void MultiplayerWindow::on_players_selection_changed(wxListEvent& event) {
    const std::optional<std::string> name = selected_player(players_list);
    // The test of name comes first because it may be empty, and only a filled one may be
    // dereferenced.
    add_friend_button->Enable(name && !browser_->friends().has(*name));
    event.Skip();
}

void MultiplayerWindow::on_friends_selection_changed(wxCommandEvent& event) {
    remove_friend_button->Enable(friends_listbox->GetSelection() != wxNOT_FOUND);
    event.Skip();
}

// The watch is also told whether a game is running, which by start_game's flag includes the time
// the launch itself takes. Events without a notice pass silently.
void MultiplayerWindow::check_player_changes() {
    for (const activity::ActivityEvent& event :
         browser_->friends().check(browser_->all(), true, game_running_))
        if (event.notice) show_notification(event.notice->title, event.notice->message);
}

// ---- Join ----

std::optional<std::string> MultiplayerWindow::prompt_server_password() {
    return ask_password();
}

void MultiplayerWindow::join_action(wxCommandEvent&) {
    if (!server_list->GetSelection().IsOk()) return;
    const ServerRecord* record = selected_record();
    if (!record) return;
    join_target(*record);
}

// The way into a game shared by the server list, recent servers and join links. plan_join puts its
// questions through the callbacks, and the plan it returns decides: wait goes to the slot wait,
// start launches now, and any other action ends the join here.
void MultiplayerWindow::join_target(const ServerRecord& chosen) {
    // Comes before the questions, so the watch on an earlier game is over even if this join is
    // then given up.
    game_start_watch_.stop();
    JoinQuestions questions;
    questions.full_server = [this](const ServerRecord& server) {
        // When ask_full_server is set, it answers in place of the dialog.
        return ask_full_server ? ask_full_server(server) : ask_full_server_dialog(this, server);
    };
    questions.password = [this] { return prompt_server_password(); };
    questions.error = [this](const std::string& text, const std::string& caption) {
        show_message(text, caption, wxOK | wxICON_ERROR);
    };
    const JoinPlan plan = browser_->plan_join(chosen, questions);
    if (plan.action == JoinPlan::Action::wait)
        start_slot_wait(plan.server, plan.password);
    else if (plan.action == JoinPlan::Action::start)
        start_game(plan.server, plan.password);
}

void MultiplayerWindow::join_recent(const RecentServer& recent) {
    // Stopped here as well as in join_target, since that method is reached only if find_recent
    // calls back with a server.
    game_start_watch_.stop();
    browser_->find_recent(recent, [this](const ServerRecord& server) { join_target(server); });
}

void MultiplayerWindow::join_from_link(const JoinAddress& address) {
    bring_to_front(*this);
    // A link brings only address and port, so it travels as a recent server without a name and
    // takes the same path through find_recent to join_target.
    join_recent(RecentServer{address.ip, address.port, {}, 0});
}

bool MultiplayerWindow::game_ready(const std::string& password) {
    return browser_->game_ready(password,
                                [this](const std::string& text, const std::string& caption) {
                                    show_message(text, caption, wxOK | wxICON_ERROR);
                                });
}

// Runs in three stages: a background task leaves the lobby and starts the game; the window then
// records the server and begins the watch; a second task waits for the game to end, after which
// the window goes back to the lobby. The tasks work on copies and do not touch the window. The
// launcher is shared because the second task still needs the process that the first one started.
void MultiplayerWindow::start_game(const ServerRecord& target, const std::string& password) {
    const std::string game_path = browser_->game_path();
    const std::string ip = server_ip(target);
    const int port = server_port(target).value_or(0);
    const RecentServer recent{ip, port, server_name(target), 0};
    auto launcher = std::make_shared<GameLauncher>();

    try {
        // Set before the task begins, not on its success, so the launch already counts as playing.
        // A failed start, the game's end and the exception handler must each clear it again.
        game_running_ = true;
        run_async([game_path, ip, port, password, lobby = session_->lobby().link(),
                   launcher]() -> std::optional<std::string> {
            // Out of the lobby while playing; back in once the game has ended.
            lobby.logout_lobby();
            GameLauncher::Result started = launcher->launch_game(game_path, ip, port, password);
            if (!started.ok) return started.error;
            return std::nullopt;
        }).then_on_window(lifetime_, [this, recent, launcher](std::optional<std::string> error) {
            if (error) {
                game_running_ = false;
                show_message("Error while running game: " + *error, "Game Error",
                             wxOK | wxICON_ERROR);
                return;
            }
            // Reached only after a successful start, so a failed launch is not remembered as
            // joined.
            browser_->remember_joined(recent.ip, recent.port, recent.name);
            update_recent_menu();
            // Must come before the second task is set up, because that task's continuation
            // captures current() as the mark of this game. A server without a name is shown as
            // address and port.
            set_status(game_start_watch_.started(
                recent.name.empty() ? recent.ip + ":" + std::to_string(recent.port) : recent.name));
            // Back into the lobby once the game has ended.
            run_async([launcher] {
                // Without a process the loop is skipped and the game counts as ended at once.
                // Otherwise this thread waits in steps of one second until wait_for reports the
                // end.
                if (platform::Process* game = launcher->game_process())
                    while (!game->wait_for(1s)) {
                    }
            }).then_on_window(lifetime_, [this, game = game_start_watch_.current()] {
                game_running_ = false;
                // Gets the mark captured at this game's start and not the current one, which a
                // later join may have changed meanwhile.
                const std::optional<std::string> quick_end = game_start_watch_.ended(game);
                // Stands before the check for a quick end because the return to the lobby is due
                // after any end.
                session_->start_lobby();
                if (!quick_end) return;
                set_status(*quick_end);
                // Told again over the lobby's own texts once it is back, unless another join
                // began meanwhile or the lobby only came back much later.
                quick_end_news_ = QuickEndNews{game, *quick_end, std::chrono::steady_clock::now()};
            });
        });
    } catch (const std::exception& e) {
        // Catches what is thrown on this thread while the launch is set up. A game that fails to
        // start reports through the error text above instead.
        game_running_ = false;
        show_message(std::string("An unexpected error occurred: ") + e.what(), "Launch Error",
                     wxOK | wxICON_ERROR);
    }
}

// ---- Add server, message of the day ----

void MultiplayerWindow::on_add_server(wxCommandEvent&) {
    const auto input = classic::validate_add_server_input(ip_field->GetValue().utf8_string(),
                                                          port_field->GetValue().utf8_string());
    if (!input) {
        show_message("Please enter a valid IP and Port number (1-65535).", "Input Error",
                     wxOK | wxICON_ERROR);
        return;
    }
    const ServerEntry entry{input->first, input->second};
    set_status(add_server_status_text(entry));
    // The same request as the themed window's, to the built-in site or the settings' override.
    std::string base = session_->settings()
                           .get(web_hosts::OVERRIDE_SECTION, web_hosts::SERVER_REGISTRATION_URL_KEY)
                           .value_or("");
    // A missing override and one set to an empty text both arrive here as an empty string and take
    // the built-in base.
    if (base.empty()) base = web_hosts::SERVER_REGISTRATION_BASE_URL;
    const std::string url = add_server_url(base);
    // The entry is copied, so editing the fields while the request is under way changes neither
    // what is sent nor the texts shown afterwards.
    run_async([url, entry] {
        return send_add_server(url, entry);
    }).then_on_window(lifetime_, [this, entry](AddServerAnswer answer) {
        if (answer.accepted) {
            show_message(display_box(answer.text), "Add Server Result", wxOK | wxICON_INFORMATION);
            // The new search gives the accepted server a chance to appear in the list.
            search_servers();
        } else {
            // Replaces the text set before the request, which would otherwise stay after the
            // failure.
            set_status(add_server_failed_status_text(entry));
            show_message(display_box(add_server_failure_text(answer.text)), "Connection Error",
                         wxOK | wxICON_ERROR);
        }
    });
}

void MultiplayerWindow::motd_action(wxCommandEvent&) {
    const std::string url = settings::motd_url(session_->settings());
    if (!url.empty()) open_url(url);
}

// ---- Settings and restart ----

void MultiplayerWindow::open_settings_window(wxCommandEvent&) {
    // The modal loop below still delivers events to this window, so the flag keeps a second dialog
    // from opening. It also tells restart_application to leave the closing to this method.
    if (settings_open_) return;
    session_->settings_opening();
    {
        // The inner block destroys the dialog, and with it the reload callback, before
        // settings_closed runs and the window may be closed.
        ConfigWindowOptions options;
        options.reload_config = [this] { reload_config(); };
        settings_open_ = true;
        ConfigWindow dialog(this, std::move(options));
        dialog.ShowModal();
        settings_open_ = false;
    }
    // restart_application may have set should_restart while the dialog was open. The session gets
    // that flag, and its answer decides.
    const bool restart = session_->settings_closed(should_restart);
    stop_auto_refresh_if_off(server_update_timer, *browser_);
    update_friends_list_ui();
    // settings_open_ is false by now, so this call gets through to Close.
    if (restart) restart_application();
}

void MultiplayerWindow::restart_application() {
    should_restart = true;
    // A dialog that asked for the restart ends its modal loop first; the settings come back here.
    if (!settings_open_) Close(true);
}

// ---- Updates ----

void MultiplayerWindow::show_update_notification(std::size_t count) {
    status_bar->SetStatusText(
        wxString::FromUTF8(classic::version_field_text(launcher_version, count)), 1);
    show_notification("Updates Available", classic::update_notice_text(count));
}

void MultiplayerWindow::on_status_bar_click(wxMouseEvent& event) {
    wxRect field;
    // Field 1 holds the version text that show_update_notification extends. Opening is put off
    // with later_on_window so that this mouse event is finished before a modal loop begins.
    if (status_bar->GetFieldRect(1, field) && field.Contains(event.GetPosition()))
        later_on_window(lifetime_, [this] {
            wxCommandEvent open;
            open_update_window(open);
        });
    event.Skip();
}

void MultiplayerWindow::open_update_window(wxCommandEvent&) {
    {
        UpdateWindow dialog(this, session_->updates());
        dialog.ShowModal();
    }
    // Passing no count takes the update notice out of the version field once the window has been
    // seen; the check that follows can bring it back.
    status_bar->SetStatusText(
        wxString::FromUTF8(classic::version_field_text(launcher_version, std::nullopt)), 1);
    session_->check_updates_after(std::chrono::milliseconds(classic::UPDATE_RECHECK_DELAY_MS));
}

// ---- Closing ----

void MultiplayerWindow::on_close(wxCloseEvent&) {
    // A further close can arrive while the window is merely hidden and the logout still runs. The
    // flag keeps the shutdown from running twice.
    if (closing_) return;
    closing_ = true;
    // Has to come before Hide, because the window's frame is read only while the window is shown.
    remember_window_state();
    browser_->slot_wait().drop();
    answer_timer_.Stop();
    // A filter change not yet written is kept.
    if (filter_save_timer_.IsRunning()) save_filter_now();
    server_update_timer.Stop();
    session_->stop();
    heartbeat_timer.Stop();
    selection_refresh_timer.Stop();
    // Gone from the screen at once; destroyed once the lobby has been told (at most its
    // time-out), so the logout is not cut off by the end of the program.
    Hide();
    // The event is not skipped, so the toolkit's default handling does not destroy the window at
    // once; it lives on hidden until log_out calls back.
    session_->log_out([this] { Destroy(); });
}

// ---- Remembered state ----

void MultiplayerWindow::restore_window_state() {
    if (!browser_->config()) return;
    const WindowState state = read_window_state(*browser_->config(), WindowFace::classic);
    apply_window_frame(*this, state, true);
    const unsigned columns = server_list->GetColumnCount();
    // Stops at the shorter of the two, so a stored list that does not match the columns is used as
    // far as it goes. Widths are stored independent of scaling: on Windows at 150 percent, a
    // stored 100 becomes 150 pixels.
    for (unsigned i = 0; i < columns && i < state.column_widths.size(); ++i)
        server_list->GetColumn(i)->SetWidth(FromDIP(state.column_widths[i]));
    // The sort is kept by the column's place; only the text columns sort. It is set once the
    // list has its model (with the first rows).
    unsigned sorted = 0;
    const std::string& column = state.sort_column;
    // The whole text has to be a number: "3x" is read as 3 but stops before the end and is turned
    // down, and an empty text gives an error.
    const auto [end, error] = std::from_chars(column.data(), column.data() + column.size(), sorted);
    if (error == std::errc() && end == column.data() + column.size() && sorted < columns &&
        server_list->GetColumn(sorted)->IsSortable())
        pending_sort_ = std::make_pair(sorted, state.sort_ascending);
    // Pages are found by their title; if none matches, the selection stays as it is.
    for (std::size_t page = 0; page < notebook->GetPageCount(); ++page)
        if (notebook->GetPageText(page).utf8_string() == state.details_tab)
            notebook->SetSelection(page);
}

// Changes a copy of the stored state, so what is not read anew keeps its old value, and the
// comparison at the end avoids a save when nothing differs. It returns early if there is no store
// or the controls do not exist.
void MultiplayerWindow::remember_window_state() {
    if (!browser_->config() || !server_list || !notebook) return;
    const WindowState before = read_window_state(*browser_->config(), WindowFace::classic);
    WindowState state = before;
    if (IsShown()) read_window_frame(*this, state);
    state.column_widths.clear();
    // Reverses the scaling of restore_window_state; the lower limit of 1 keeps a zero width from
    // being stored.
    for (unsigned i = 0; i < server_list->GetColumnCount(); ++i)
        state.column_widths.push_back(std::max(1, ToDIP(server_list->GetColumn(i)->GetWidth())));
    // Before the first rows the list has no sort of its own yet: the remembered one stays.
    if (server_model) {
        // With a model, the list itself decides: if no column sorts, the text stays empty, which
        // restore_window_state does not accept as a number, so no sort is set next time.
        state.sort_column.clear();
        if (const wxDataViewColumn* sorted = server_list->GetSortingColumn()) {
            state.sort_column = std::to_string(server_list->GetColumnPosition(sorted));
            state.sort_ascending = sorted->IsSortOrderAscending();
        }
    }
    const int page = notebook->GetSelection();
    state.details_tab = page == wxNOT_FOUND ? "" : notebook->GetPageText(page).utf8_string();
    // A failed save is only logged, so closing goes on regardless.
    if (state != before && !save_window_state(*browser_->config(), WindowFace::classic, state))
        log_line("Could not save the window's place and columns.");
}

}  // namespace tarnwick::ui
