// The classic window's server list: full searches and the single-server refresh run on
// background threads; the list, the model and the selection change here on the interface thread.
#include <optional>
#include <utility>

#include "modules/browser_start.h"
#include "modules/classic_window/multiplayer_window.h"
#include "services/browser/list_status.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_display.h"
#include "services/discovery/server_search.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

void MultiplayerWindow::find_servers(wxCommandEvent&) {
    search_servers();
}

// The constructor passes this to start_browser when it is handed no browser, so both ways of
// opening the window must share this one set of texts and choices.
BrowserPolicy classic_browser_policy() {
    BrowserPolicy policy;
    policy.country_name_key = std::string(CLASSIC_COUNTRY_NAME_KEY);
    // Captures nothing, so the policy can be made before a window exists and kept by a browser
    // without pointing back at one.
    policy.found_text = [](const std::vector<ServerRecord>& all) {
        return classic::found_servers_text(all.size(), classic::total_players(all));
    };
    policy.tells_search_steps = true;
    policy.join.game_missing = "FEAR Combat executable path is not configured or not found.";
    policy.join.game_missing_caption = "Game Path Missing";
    policy.join.password_caption = "Game Error";
    policy.join.empty_password_cancels = false;
    policy.join.check_before_wait = true;
    policy.friends = FriendsWatch::Style::classic;
    return policy;
}

void MultiplayerWindow::listen_to_browser() {
    ServerBrowser::Events events;
    events.list_replaced = [this] {
        reset_model(true);
        find_and_reselect_server();
    };
    events.rows_reset = [this] {
        // The rows moved in memory: the model is rebuilt over them.
        reset_model();
        find_and_reselect_server();
    };
    events.rows_added = [this](const std::vector<std::size_t>& rows) {
        // A sorted control sorts its whole list again for each row added to it: once is enough.
        if (!server_model || server_list->GetSortingColumn()) {
            reset_model();
            find_and_reselect_server();
            return;
        }
        // The other rows kept their places, the pick among them.
        for (std::size_t i = 0; i < rows.size(); ++i) server_model->RowAppended();
    };
    events.rows_changed = [this](const std::vector<std::size_t>& rows) {
        if (!server_model) return;
        // Fresh values take their places in the control's sort.
        if (server_list->GetSortingColumn()) {
            reset_model();
            find_and_reselect_server();
            return;
        }
        for (std::size_t row : rows) server_model->RowChanged(static_cast<unsigned int>(row));
        // The selected server's details follow its fresh record.
        if (const ServerRecord* selected = selected_record()) update_details_panel(selected);
    };
    events.status = [this](const std::string& text) { set_status(text); };
    events.search_running = [this](bool running) { on_search_running(running); };
    // Friends are looked for on every server, not only on the filter's choice.
    events.list_delivered = [this] { check_player_changes(); };
    events.server_refreshed = [this](std::size_t) { find_and_reselect_server(); };
    browser_->listen(std::move(events));
    answer_timer_.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { browser_->take_answers(); }, answer_timer_.GetId());
    // The browser may have started before the window: what it has is shown now.
    if (!browser_->rows().empty()) reset_model(true);
    if (browser_->search_running()) on_search_running(true);
    if (!browser_->last_status().empty()) set_status(browser_->last_status());
}

void MultiplayerWindow::on_search_running(bool running) {
    is_full_refreshing = running;
    if (running) {
        find_button->Disable();
        join_button->Disable();
        update_details_panel(nullptr);
        answer_timer_.Start(classic::ANSWER_BATCH_MS);
    } else {
        answer_timer_.Stop();
        find_button->Enable();
    }
}

void MultiplayerWindow::search_servers() {
    if (browser_->search()) restart_auto_refresh(server_update_timer, *browser_);
}

void MultiplayerWindow::on_server_update_timer(wxTimerEvent&) {
    log_line("Automatically refreshing server list...");
    search_servers();
}

const ServerRecord* MultiplayerWindow::selected_record() const {
    if (!server_model) return nullptr;
    const wxDataViewItem item = server_list->GetSelection();
    if (!item.IsOk()) return nullptr;
    const unsigned int row = server_model->GetRow(item);
    const std::vector<ServerRecord>& rows = browser_->rows();
    return row < rows.size() ? &rows[row] : nullptr;
}

void MultiplayerWindow::on_server_selection_changed(wxDataViewEvent&) {
    const bool by_window = programmatic_selection_in_progress;
    programmatic_selection_in_progress = false;
    // The model's reset drops the control's selection; the browser still knows the pick.
    if (resetting_model_) return;
    selection_refresh_timer.Stop();

    const wxDataViewItem item = server_model ? server_list->GetSelection() : wxDataViewItem();
    const unsigned int row = item.IsOk() ? server_model->GetRow(item) : 0;
    if (item.IsOk() && row < browser_->rows().size()) {
        browser_->select(row);
        join_button->Enable();
        update_details_panel(&browser_->rows()[row]);
        if (!by_window) selection_refresh_timer.StartOnce(classic::SELECTION_REFRESH_DELAY_MS);
        return;
    }
    browser_->select(std::nullopt);
    join_button->Disable();
    update_details_panel(nullptr);
}

void MultiplayerWindow::on_selection_timer(wxTimerEvent&) {
    if (!server_model) return;
    if (const std::optional<std::size_t> row = browser_->selected_row())
        browser_->refresh_server(*row);
}

void MultiplayerWindow::find_and_reselect_server() {
    if (!server_model) return;
    if (const std::optional<std::size_t> row = browser_->selected_row()) {
        const wxDataViewItem item = server_model->GetItem(static_cast<unsigned int>(*row));
        // The toolkit may or may not report a selection it did not get from the user; the mark
        // covers the one change this causes and no later one.
        programmatic_selection_in_progress = true;
        server_list->Select(item);
        programmatic_selection_in_progress = false;
        update_details_panel(&std::as_const(*browser_).rows()[*row]);
        join_button->Enable();
        server_list->EnsureVisible(item);
        return;
    }
    server_list->UnselectAll();
    update_details_panel(nullptr);
    join_button->Disable();
}

void MultiplayerWindow::update_details_panel(const ServerRecord* server) {
    players_list->DeleteAllItems();
    add_friend_button->Disable();
    if (server) {
        long index = 0;
        for (const classic::PlayerRow& row : classic::player_rows(*server)) {
            const long at =
                players_list->InsertItem(index++, wxString::FromUTF8(display_line(row.player)));
            players_list->SetItem(at, 1, wxString::FromUTF8(row.score));
            players_list->SetItem(at, 2, wxString::FromUTF8(row.ping));
        }
    }
    wxObjectDataPtr<ServerDetailsViewModel> details(
        new ServerDetailsViewModel(server, flag_icons(), &icon_cache));
    details_view->AssociateModel(details.get());
    wxObjectDataPtr<ServerOptionsViewModel> options(new ServerOptionsViewModel(server));
    options_view->AssociateModel(options.get());
    history_panel->show_server(browser_->player_history(),
                               server ? server_address_key(*server) : std::string());
}

}  // namespace tarnwick::ui
