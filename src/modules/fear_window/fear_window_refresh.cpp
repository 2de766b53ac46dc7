// Server list refresh of the themed window: full searches and the single-server refresh run on
// background threads; their results are applied here on the interface thread. Until the first
// search delivers, the last search's servers are shown dimmed, and the launch search's answers
// brighten them in batches. The list filter's view of the list is kept here too.
#include <unordered_set>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/launch_search.h"
#include "modules/ui_async.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_search.h"
#include "services/fear_window/list_filter_bar.h"
#include "services/fear_window/snapshot_rows.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {
std::string refreshing_text(const std::string& ip, int port) {
    return "Refreshing server " + ip + ":" + std::to_string(port) + "...";
}
}  // namespace

void FearMultiplayerWindow::on_find() {
    // Each search asks every address; clicks during one must not pile up more.
    if (search_running_) {
        log_line("A server search is already running.");
        return;
    }
    search_running_ = true;
    // Over the last search's rows the status keeps telling how old they are.
    set_status(showing_snapshot() ? _snapshot_status() : "Finding servers...");
    canvas_->Update();
    auto config = config_manager;
    SearchPipelineOptions options;
    options.snapshot_path = snapshot_path_;
    // Only the launch search brightens the last search's rows one by one; another search
    // started meanwhile simply delivers its list.
    const bool launch_search = snapshot_state_ != SnapshotState::done && !live_answers_;
    if (launch_search) {
        live_answers_ =
            watch_launch_search(options, lifetime_, [this](std::optional<ServerSnapshot> snapshot) {
                _show_snapshot(std::move(snapshot));
            });
        live_answer_timer_.Start(fear::LIVE_ANSWER_BATCH_MS);
    }
    // Every answer also goes to the new-rows inbox (after the launch inbox, if any).
    new_rows_ = std::make_shared<AnswerInbox>();
    options.on_answer = [inbox = new_rows_,
                         first = std::move(options.on_answer)](const ServerRecord& answer) {
        if (first) first(answer);
        inbox->push(answer);
    };
    new_rows_timer_.Start(fear::LIVE_ANSWER_BATCH_MS);
    run_async([config, options = std::move(options)] {
        return run_full_search(config->get_server_list_urls(), options);
    })
        .then_on_window(
            lifetime_,
            [this](std::vector<ServerRecord> found) {
                search_running_ = false;
                _stop_new_rows();
                _update_servers(std::move(found));
            },
            [this, launch_search](const std::string&) {
                search_running_ = false;
                _add_new_rows();
                _stop_new_rows();
                // The rows that did not answer stay dimmed: they were not refreshed.
                if (launch_search && live_answers_) {
                    live_answer_timer_.Stop();
                    _flush_live_answers();
                    live_answers_.reset();
                }
            });

    if (auto period = fear::auto_refresh_period_ms(
            config_manager->get_int("General", "update_frequency", 0))) {
        server_update_timer.Stop();
        server_update_timer.Start(*period);
    }
}

void FearMultiplayerWindow::_update_servers(std::vector<ServerRecord> new_servers) {
    // Nobody answered at all (the network is gone): an empty list would tell the player less
    // than the one shown.
    if (new_servers.empty() && !all_servers().empty() && list_searched_at_ > 0) {
        _keep_last_list();
        return;
    }
    _end_snapshot_view();
    servers = std::move(new_servers);
    list_searched_at_ = servers.empty() ? 0 : unix_seconds_now();
    view_.take_list(servers, ServerFilter{});
    _sort_servers();
    list_status_ = "Found " + std::to_string(servers.size()) + " servers.";
    set_status(list_status_);
    scroll_offset = 0;
    // Friends and favourites are looked for on every server, not only the shown ones.
    _check_friends_status();
    _check_favorites_status();
    if (filter_.active()) {
        _refilter();
        set_status(
            fear::with_showing_text(status_message, true, servers.size(), all_servers().size()));
    }
    Refresh();
}

void FearMultiplayerWindow::_keep_last_list() {
    _end_snapshot_view();
    // None of its servers answered this time.
    view_.mark_stale(all_servers());
    list_status_ = fear::nothing_answered_text(list_searched_at_, unix_seconds_now());
    set_status(fear::with_showing_text(list_status_, filter_.active(), servers.size(),
                                       all_servers().size()));
    Refresh();
}

void FearMultiplayerWindow::_sort_servers() {
    if (!view_.filtered()) {
        fear::sort_servers(servers, sort_col, sort_asc);
        return;
    }
    fear::sort_servers(view_.all(servers), sort_col, sort_asc);
    _refilter();
}

void FearMultiplayerWindow::_on_server_update_timer(wxTimerEvent&) {
    log_line("Automatically refreshing server list...");
    on_find();
}

void FearMultiplayerWindow::_on_selection_timer(wxTimerEvent&) {
    if (selected_index < 0 || selected_index >= static_cast<int>(servers.size())) return;
    const ServerRecord& server = servers[selected_index];
    auto port = server.get_int("port");
    if (!server.has("ip") || !port) return;
    std::string ip = server.get_text("ip");
    set_status(refreshing_text(ip, static_cast<int>(*port)));
    _worker_refresh_single_server(selected_index, ip, static_cast<int>(*port));
}

void FearMultiplayerWindow::_worker_refresh_single_server(int idx, std::string ip, int port) {
    run_async([ip, port] {
        std::optional<ServerRecord> answer = query_gamespy2(ip, port);
        if (answer) return *answer;
        ServerRecord offline;
        offline.set("ping", std::string(OFFLINE_PING));
        offline.set("numplayers", 0);
        offline.set_players({});
        return offline;
    }).then_on_window(lifetime_, [this, idx, ip, port](ServerRecord answer) {
        // The list may have been replaced or re-sorted since the query started: only the same
        // server at that position takes the answer.
        const bool same_server = idx >= 0 && idx < static_cast<int>(servers.size()) &&
                                 servers[idx].get_text("ip") == ip &&
                                 servers[idx].get_int("port") == port;
        if (!same_server) {
            log_line("Dropped a refresh of " + ip + ":" + std::to_string(port) +
                     ": the list changed meanwhile.");
            // The refresh is over: its "Refreshing" text must not stay as if it were not.
            if (status_message == refreshing_text(ip, port))
                set_status("Server " + ip + ":" + std::to_string(port) +
                           " was not updated: the list changed meanwhile.");
            return;
        }
        _update_single_server(idx, answer);
    });
}

void FearMultiplayerWindow::_update_single_server(int idx, const ServerRecord& new_data) {
    if (idx >= 0 && idx < static_cast<int>(servers.size())) {
        // The shown row may be the filter's copy: the full list takes the answer too.
        view_.merge_into_row(servers, static_cast<std::size_t>(idx), new_data, filter_);
        const ServerRecord& server = servers[idx];
        std::string address = server.get_text("ip") + ":" + server.get_text("port");
        if (server.get_text("ping") != OFFLINE_PING)
            set_status("Server " + address + " updated.");
        else
            set_status("Server " + address + " did not respond.");
        _with_full_list([this] { _check_friends_status(); });
    }
    Refresh();
}

// ---- The last search's servers at launch ----

void FearMultiplayerWindow::_show_snapshot(std::optional<ServerSnapshot> snapshot) {
    // A search that delivered first has the fresher list.
    if (snapshot_state_ != SnapshotState::loading) return;
    if (!snapshot || snapshot->servers.empty()) {
        _end_snapshot_view();
        return;
    }
    snapshot_state_ = SnapshotState::shown;
    snapshot_searched_at_ = snapshot->searched_at;
    list_searched_at_ = snapshot->searched_at;
    // The classic window keeps the country name under its own key.
    servers = snapshot_servers_for(*snapshot, THEMED_COUNTRY_NAME_KEY);
    view_.mark_stale(servers);
    view_.take_list(servers, ServerFilter{});
    _sort_servers();
    scroll_offset = 0;
    if (filter_.active()) _refilter();
    set_status(_snapshot_status());
    // Answers that came while the file was read.
    _flush_live_answers();
    Refresh();
}

std::string FearMultiplayerWindow::_snapshot_status() const {
    std::string text =
        fear::last_search_text(snapshot_searched_at_, unix_seconds_now()) + ". Finding servers...";
    return fear::with_showing_text(text, filter_.active(), servers.size(), all_servers().size());
}

bool FearMultiplayerWindow::is_stale(const ServerRecord& server) const {
    return view_.is_stale(server);
}

void FearMultiplayerWindow::_end_snapshot_view() {
    snapshot_state_ = SnapshotState::done;
    view_.clear_stale();
    live_answer_timer_.Stop();
    if (live_answers_) live_answers_->close();
    live_answers_.reset();
}

void FearMultiplayerWindow::_on_live_answer_timer(wxTimerEvent&) {
    _flush_live_answers();
}

void FearMultiplayerWindow::_flush_live_answers() {
    // Before the snapshot is read the answers wait: they may belong to its rows.
    if (!live_answers_ || snapshot_state_ == SnapshotState::loading) return;
    std::vector<ServerRecord> answers = live_answers_->take();
    if (snapshot_state_ == SnapshotState::shown) _apply_live_answers(std::move(answers));
}

void FearMultiplayerWindow::_apply_live_answers(std::vector<ServerRecord> answers) {
    // Rows keep their places until the search ends, like a single refresh.
    if (!view_.apply_answers(servers, std::move(answers), filter_, THEMED_COUNTRY_NAME_KEY).empty())
        Refresh();
}

void FearMultiplayerWindow::_on_new_rows_timer(wxTimerEvent&) {
    _add_new_rows();
}

void FearMultiplayerWindow::_add_new_rows() {
    // While the last search's rows wait for the snapshot, its answers wait too.
    if (!new_rows_ || snapshot_state_ == SnapshotState::loading) return;
    std::vector<ServerRecord> answers = new_rows_->take();
    if (answers.empty()) return;
    std::vector<ServerRecord>& full = view_.all(servers);
    std::unordered_set<std::string> shown;
    for (const auto& server : full) shown.insert(server_address_key(server));
    bool added = false;
    for (auto& answer : answers) {
        if (!shown.insert(server_address_key(answer)).second) continue;
        // At the end: rows keep their places until the search ends.
        full.push_back(std::move(answer));
        added = true;
    }
    if (!added) return;
    if (view_.filtered()) _refilter();
    Refresh();
}

void FearMultiplayerWindow::_stop_new_rows() {
    new_rows_timer_.Stop();
    if (new_rows_) new_rows_->close();
    new_rows_.reset();
}

// ---- The filter's view of the list ----

void FearMultiplayerWindow::_refilter() {
    view_.refilter(servers, filter_);
}

void FearMultiplayerWindow::_with_full_list(const std::function<void()>& call) {
    // The friends check reads servers: it must see every server, not the filter's choice.
    if (!view_.filtered()) {
        call();
        return;
    }
    std::vector<ServerRecord>& full = view_.all(servers);
    std::swap(servers, full);
    call();
    std::swap(servers, full);
}

std::string FearMultiplayerWindow::matched_player(int index) const {
    return index < 0 ? std::string() : view_.matched_player(static_cast<std::size_t>(index));
}

}  // namespace tarnwick::ui
