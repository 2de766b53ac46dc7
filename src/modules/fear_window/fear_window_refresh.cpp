// The themed window over the server browser: searches, the single-server refresh and the
// launch search's answers run in the browser; here its changes become paint.
#include "modules/browser_start.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/browser/list_status.h"
#include "services/core/log.h"
#include "services/discovery/server_search.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

BrowserPolicy themed_browser_policy() {
    BrowserPolicy policy;
    policy.country_name_key = std::string(THEMED_COUNTRY_NAME_KEY);
    policy.sort = [](std::vector<ServerRecord>& rows, std::string_view column, bool ascending) {
        fear::sort_servers(rows, column, ascending);
    };
    policy.sorts_before = fear::sorts_before;
    policy.list_text_with_filter_count = false;
    return policy;
}

SelectedRow::operator int() const {
    const std::optional<std::size_t> row = browser_->selected_row();
    return row ? static_cast<int>(*row) : -1;
}

SelectedRow& SelectedRow::operator=(int row) {
    browser_->select(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
    return *this;
}

void FearMultiplayerWindow::listen_to_browser() {
    ServerBrowser::Events events;
    events.list_replaced = [this] {
        scroll_offset = 0;
        // The picked server stays in sight wherever the new list put it.
        if (selected_index >= 0) ensure_visible(selected_index);
        Refresh();
    };
    // A player picked on another server, or on a list that changed, is not the one meant.
    events.selection_changed = [this] { selected_player_index = -1; };
    events.rows_reset = [this] { repaint_changes(); };
    events.rows_changed = [this](const std::vector<std::size_t>&) { repaint_changes(); };
    events.status = [this](const std::string& text) { set_status(text); };
    events.search_running = [this](bool running) {
        if (running)
            answer_timer_.Start(LIVE_ANSWER_BATCH_MS);
        else
            answer_timer_.Stop();
    };
    // Friends and favourites are looked for on every server, not only the shown ones.
    events.list_delivered = [this] { check_activity(true); };
    events.server_refreshed = [this](std::size_t) {
        check_activity(false);
        Refresh();
    };
    browser_->listen(std::move(events));
    answer_timer_.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { browser_->take_answers(); }, answer_timer_.GetId());
    // The browser may have started before the window: what it has is shown now.
    if (browser_->search_running()) answer_timer_.Start(LIVE_ANSWER_BATCH_MS);
    if (!browser_->last_status().empty()) set_status(browser_->last_status());
}

void FearMultiplayerWindow::on_find() {
    const bool started = browser_->search();
    canvas_->Update();
    if (started) restart_auto_refresh(server_update_timer, *browser_);
}

void FearMultiplayerWindow::on_server_update_timer(wxTimerEvent&) {
    log_line("Automatically refreshing server list...");
    on_find();
}

void FearMultiplayerWindow::on_selection_timer(wxTimerEvent&) {
    if (const std::optional<std::size_t> row = browser_->selected_row())
        browser_->refresh_server(*row);
}

std::string FearMultiplayerWindow::matched_player(int index) const {
    return index < 0 ? std::string() : browser_->matched_player(static_cast<std::size_t>(index));
}

}  // namespace tarnwick::ui
