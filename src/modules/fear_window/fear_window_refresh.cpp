// Server list refresh of the themed window: full searches and the single-server refresh run on
// background threads; their results are applied here on the interface thread. Until the first
// search delivers, the last search's servers are shown dimmed, and the launch search's answers
// brighten them in batches. The list filter's view of the list is kept here too.
#include <mutex>
#include <unordered_map>

#include "modules/fear_window/fear_multiplayer_window.h"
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

// Country keys an answer lacks until the search has located it: the last search's stay meanwhile.
void keep_country(ServerRecord& answer, const ServerRecord& old) {
    for (std::string_view key : {COUNTRY_CODE_KEY, THEMED_COUNTRY_NAME_KEY})
        if (!answer.has(key) && old.has(key)) answer.set(key, old.get_text(key));
}
}  // namespace

// Answers of the launch search, gathered on its query threads and taken by the interface thread
// in batches.
struct FearMultiplayerWindow::LiveAnswers {
    std::mutex mutex;
    bool open = true;
    std::vector<ServerRecord> pending;
};

void FearMultiplayerWindow::on_find() {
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
        live_answers_ = std::make_shared<LiveAnswers>();
        options.on_answer = [live = live_answers_](const ServerRecord& answer) {
            std::lock_guard lock(live->mutex);
            if (live->open) live->pending.push_back(answer);
        };
        options.on_previous_snapshot = [this, post = window_dispatcher(lifetime_)](
                                           std::optional<ServerSnapshot> snapshot) {
            post([this, snapshot = std::move(snapshot)]() mutable {
                _show_snapshot(std::move(snapshot));
            });
        };
        live_answer_timer_.Start(fear::LIVE_ANSWER_BATCH_MS);
    }
    run_async([config, options = std::move(options)] {
        return run_full_search(config->get_server_list_urls(), options);
    })
        .then_on_window(
            lifetime_,
            [this](std::vector<ServerRecord> found) { _update_servers(std::move(found)); },
            [this, launch_search](const std::string&) {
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
    _end_snapshot_view();
    filtered_ = false;
    all_servers_.clear();
    matched_players_.clear();
    servers = std::move(new_servers);
    _sort_servers();
    set_status("Found " + std::to_string(servers.size()) + " servers.");
    scroll_offset = 0;
    // Friends and favourites are looked for on every server, not only the shown ones.
    _check_friends_status();
    _check_favorites_status();
    if (filter_.active()) {
        _refilter();
        set_status(
            fear::with_showing_text(status_message, true, servers.size(), all_servers_.size()));
    }
    Refresh();
}

void FearMultiplayerWindow::_sort_servers() {
    if (!filtered_) {
        fear::sort_servers(servers, sort_col, sort_asc);
        return;
    }
    fear::sort_servers(all_servers_, sort_col, sort_asc);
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
        ServerRecord& server = servers[idx];
        const std::string key = fear::server_address_key(server);
        server.merge(new_data);
        // The shown row is a copy: the full list takes the answer too. The row stays shown
        // even if it no longer passes the filter, so it does not vanish under the pointer.
        if (filtered_) {
            for (auto& full : all_servers_)
                if (fear::server_address_key(full) == key) {
                    full.merge(new_data);
                    break;
                }
            if (idx < static_cast<int>(matched_players_.size()))
                matched_players_[idx] = match_server(server, filter_).player;
        }
        stale_addresses_.erase(key);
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
    stale_addresses_.clear();
    for (const auto& server : snapshot->servers)
        stale_addresses_.insert(fear::server_address_key(server));
    filtered_ = false;
    all_servers_.clear();
    matched_players_.clear();
    servers = std::move(snapshot->servers);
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
    return !stale_addresses_.empty() &&
           stale_addresses_.count(fear::server_address_key(server)) != 0;
}

void FearMultiplayerWindow::_end_snapshot_view() {
    snapshot_state_ = SnapshotState::done;
    stale_addresses_.clear();
    live_answer_timer_.Stop();
    if (live_answers_) {
        std::lock_guard lock(live_answers_->mutex);
        live_answers_->open = false;
        live_answers_->pending.clear();
    }
    live_answers_.reset();
}

void FearMultiplayerWindow::_on_live_answer_timer(wxTimerEvent&) {
    _flush_live_answers();
}

void FearMultiplayerWindow::_flush_live_answers() {
    // Before the snapshot is read the answers wait: they may belong to its rows.
    if (!live_answers_ || snapshot_state_ == SnapshotState::loading) return;
    std::vector<ServerRecord> answers;
    {
        std::lock_guard lock(live_answers_->mutex);
        answers.swap(live_answers_->pending);
    }
    if (snapshot_state_ == SnapshotState::shown) _apply_live_answers(std::move(answers));
}

void FearMultiplayerWindow::_apply_live_answers(std::vector<ServerRecord> answers) {
    if (answers.empty() || stale_addresses_.empty()) return;
    std::vector<ServerRecord>& full = filtered_ ? all_servers_ : servers;
    std::unordered_map<std::string, std::size_t> in_full, in_view;
    for (std::size_t i = 0; i < full.size(); ++i) in_full[fear::server_address_key(full[i])] = i;
    if (filtered_)
        for (std::size_t i = 0; i < servers.size(); ++i)
            in_view[fear::server_address_key(servers[i])] = i;

    bool changed = false;
    for (auto& answer : answers) {
        const std::string key = fear::server_address_key(answer);
        // A server the last search did not have comes with the search's result.
        auto row = in_full.find(key);
        if (row == in_full.end()) continue;
        keep_country(answer, full[row->second]);
        // Rows keep their places until the search ends, like a single refresh.
        if (filtered_) {
            if (auto shown = in_view.find(key); shown != in_view.end()) {
                servers[shown->second] = answer;
                if (shown->second < matched_players_.size())
                    matched_players_[shown->second] = match_server(answer, filter_).player;
            }
        }
        full[row->second] = std::move(answer);
        stale_addresses_.erase(key);
        changed = true;
    }
    if (changed) Refresh();
}

// ---- The filter's view of the list ----

void FearMultiplayerWindow::_refilter() {
    if (!filter_.active()) {
        if (filtered_) {
            servers = std::move(all_servers_);
            all_servers_.clear();
            filtered_ = false;
        }
        matched_players_.clear();
        return;
    }
    if (!filtered_) {
        all_servers_ = std::move(servers);
        filtered_ = true;
    }
    FilteredList shown = filter_servers(all_servers_, filter_);
    servers.clear();
    servers.reserve(shown.indices.size());
    for (std::size_t index : shown.indices) servers.push_back(all_servers_[index]);
    matched_players_ = std::move(shown.players);
}

void FearMultiplayerWindow::_with_full_list(const std::function<void()>& call) {
    // The friends check reads servers: it must see every server, not the filter's choice.
    if (!filtered_) {
        call();
        return;
    }
    std::swap(servers, all_servers_);
    call();
    std::swap(servers, all_servers_);
}

std::string FearMultiplayerWindow::matched_player(int index) const {
    if (!filtered_ || index < 0 || index >= static_cast<int>(matched_players_.size())) return {};
    return matched_players_[index];
}

}  // namespace tarnwick::ui
