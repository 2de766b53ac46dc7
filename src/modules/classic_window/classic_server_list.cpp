// The classic window's server list: full searches and the single-server refresh run on
// background threads; the list, the model and the selection change here on the interface thread.
#include <optional>

#include "modules/classic_window/multiplayer_window.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_search.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/fear_window/snapshot_rows.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {

std::string address_text(const std::string& ip, int port) {
    return ip + ":" + std::to_string(port);
}

bool holds_server(const ServerRecord& record, const std::string& ip, int port) {
    return record.has("ip") && record.get_text("ip") == ip && record.get_int("port") == port;
}

struct SearchOutcome {
    bool configured = true;
    std::vector<ServerRecord> servers;
};

}  // namespace

void MultiplayerWindow::find_servers(wxCommandEvent&) {
    _find_servers();
}

void MultiplayerWindow::_find_servers() {
    // The automatic refresh comes while a search may still run: never two at once.
    if (is_full_refreshing) {
        log_line("A server search is already running.");
        return;
    }
    is_full_refreshing = true;
    find_button->Disable();
    join_button->Disable();
    _update_details_panel(nullptr);

    auto config = config_manager;
    Dispatcher post = window_dispatcher(lifetime_);
    SearchPipelineOptions options;
    options.country_name_key = std::string(CLASSIC_COUNTRY_NAME_KEY);
    options.before_geolocation = [this, post] {
        post([this] { set_status("Getting geolocation for each server..."); });
    };
    // Only the launch search shows the last search's servers and refreshes them one by one;
    // a later search simply delivers its list.
    const bool launch_search = snapshot_state_ == SnapshotState::loading && !live_answers_;
    if (launch_search) _watch_launch_search(options);
    // Every answer also goes to the new-rows inbox (after the launch inbox, if any).
    new_rows_ = std::make_shared<AnswerInbox>();
    options.on_answer = [inbox = new_rows_,
                         first = std::move(options.on_answer)](const ServerRecord& answer) {
        if (first) first(answer);
        inbox->push(answer);
    };
    new_rows_timer_.Start(fear::LIVE_ANSWER_BATCH_MS);
    // The search itself: texts along the way, then the list.
    run_async([this, config, post, options = std::move(options)] {
        SearchOutcome outcome;
        const std::vector<std::string> urls = config->get_server_list_urls();
        if (urls.empty()) {
            outcome.configured = false;
            return outcome;
        }
        post([this] {
            if (!showing_snapshot()) set_status("Starting server search...");
        });
        outcome.servers = run_full_search(urls, options);
        return outcome;
    })
        .then_on_window(
            lifetime_,
            [this](SearchOutcome outcome) {
                _stop_new_rows();
                if (!outcome.configured) {
                    _end_snapshot_view();
                    set_status("Error: Server list URL not configured.");
                    find_button->Enable();
                    is_full_refreshing = false;
                    return;
                }
                _update_server_list(std::move(outcome.servers));
            },
            [this](const std::string&) {
                // The rows that did not answer stay greyed: they were not refreshed.
                live_answer_timer_.Stop();
                _flush_live_answers();
                _add_new_rows();
                _stop_new_rows();
                find_button->Enable();
                is_full_refreshing = false;
            });

    if (auto period = fear::auto_refresh_period_ms(
            config_manager->get_int("General", "update_frequency", 0))) {
        server_update_timer.Stop();
        server_update_timer.Start(*period);
    }
}

void MultiplayerWindow::_update_server_list(std::vector<ServerRecord> servers) {
    // Nobody answered at all (the network is gone): an empty list would tell the player less
    // than the one shown.
    if (servers.empty() && !all_servers().empty() && list_searched_at_ > 0) {
        _keep_last_list();
        return;
    }
    _end_snapshot_view();
    servers_info = std::move(servers);
    list_searched_at_ = servers_info.empty() ? 0 : unix_seconds_now();
    view_.take_list(servers_info, filter_);
    _reset_model(true);

    find_button->Enable();
    const std::vector<ServerRecord>& all = all_servers();
    list_status_ = classic::found_servers_text(all.size(), classic::total_players(all));
    _show_list_status();
    // Friends are looked for on every server, not only on the filter's choice.
    _check_player_changes(all);
    _find_and_reselect_server();
    is_full_refreshing = false;
}

void MultiplayerWindow::_keep_last_list() {
    _end_snapshot_view();
    // None of its servers answered this time.
    view_.mark_stale(all_servers());
    if (server_model) server_model->Reset(static_cast<unsigned int>(servers_info.size()));
    find_button->Enable();
    list_status_ = fear::nothing_answered_text(list_searched_at_, unix_seconds_now());
    _show_list_status();
    is_full_refreshing = false;
}

void MultiplayerWindow::_on_server_update_timer(wxTimerEvent&) {
    log_line("Automatically refreshing server list...");
    _find_servers();
}

ServerRecord* MultiplayerWindow::selected_record() {
    if (!server_model) return nullptr;
    const wxDataViewItem item = server_list->GetSelection();
    if (!item.IsOk()) return nullptr;
    auto it = server_info_cache.find(static_cast<int>(server_model->GetRow(item)));
    return it == server_info_cache.end() ? nullptr : it->second;
}

void MultiplayerWindow::_on_server_selection_changed(wxDataViewEvent&) {
    const bool by_window = programmatic_selection_in_progress;
    programmatic_selection_in_progress = false;
    selection_refresh_timer.Stop();

    const wxDataViewItem item = server_model ? server_list->GetSelection() : wxDataViewItem();
    const unsigned int row = item.IsOk() ? server_model->GetRow(item) : 0;
    if (item.IsOk() && row < servers_info.size()) {
        const ServerRecord& record = servers_info[row];
        last_selected_row = static_cast<int>(row);
        last_selected_server_id.emplace(record.get_text("ip"),
                                        static_cast<int>(record.get_int("port").value_or(0)));
        join_button->Enable();
        _update_details_panel(&record);
        if (!by_window) selection_refresh_timer.StartOnce(classic::SELECTION_REFRESH_DELAY_MS);
        return;
    }
    // During a full search the remembered server outlives the list's reset, to be found again.
    if (!is_full_refreshing) {
        last_selected_row = -1;
        last_selected_server_id.reset();
    }
    join_button->Disable();
    _update_details_panel(nullptr);
}

void MultiplayerWindow::_on_selection_timer(wxTimerEvent&) {
    if (last_selected_row < 0 || !server_model) return;
    const auto row = static_cast<std::size_t>(last_selected_row);
    if (row >= servers_info.size()) return;
    const ServerRecord& record = servers_info[row];
    const std::optional<std::int64_t> port = record.get_int("port");
    if (!record.has("ip") || !port) return;
    const std::string ip = record.get_text("ip");
    const int port_number = static_cast<int>(*port);
    set_status("Refreshing server " + address_text(ip, port_number) + "...");
    run_async([ip, port_number] {
        return query_gamespy2(ip, port_number);
    }).then_on_window(lifetime_, [this, row, ip, port_number](std::optional<ServerRecord> answer) {
        // A full search may have replaced the list meanwhile: the answer belongs to the
        // queried server only.
        if (!server_model || row >= servers_info.size() ||
            !holds_server(servers_info[row], ip, port_number)) {
            log_line("Dropped a refresh of " + address_text(ip, port_number) +
                     ": the list changed meanwhile.");
            return;
        }
        ServerRecord offline;
        if (!answer) {
            offline.set("ping", std::string(OFFLINE_PING));
            offline.set("numplayers", 0);
            offline.set_players({});
        }
        // The shown row may be the filter's copy: the full list takes the answer too.
        view_.merge_into_row(servers_info, row, answer ? *answer : offline, filter_);
        server_model->RowChanged(static_cast<unsigned int>(row));
        if (answer) {
            set_status("Server " + address_text(ip, port_number) + " updated.");
        } else {
            set_status("Server " + address_text(ip, port_number) + " did not respond.");
        }
        _find_and_reselect_server();
    });
}

void MultiplayerWindow::_find_and_reselect_server() {
    if (!last_selected_server_id || !server_model) return;
    const auto& [ip, port] = *last_selected_server_id;
    for (std::size_t i = 0; i < servers_info.size(); ++i) {
        if (!holds_server(servers_info[i], ip, port)) continue;
        const wxDataViewItem item = server_model->GetItem(static_cast<unsigned int>(i));
        // The toolkit may or may not report a selection it did not get from the user; the mark
        // covers the one change this causes and no later one.
        programmatic_selection_in_progress = true;
        server_list->Select(item);
        programmatic_selection_in_progress = false;
        last_selected_row = static_cast<int>(i);
        _update_details_panel(&servers_info[i]);
        join_button->Enable();
        server_list->EnsureVisible(item);
        return;
    }
    server_list->UnselectAll();
    _update_details_panel(nullptr);
    join_button->Disable();
    last_selected_server_id.reset();
    last_selected_row = -1;
}

void MultiplayerWindow::_update_details_panel(const ServerRecord* server) {
    players_list->DeleteAllItems();
    add_friend_button->Disable();
    if (server) {
        long index = 0;
        for (const classic::PlayerRow& row : classic::player_rows(*server)) {
            const long at = players_list->InsertItem(index++, wxString::FromUTF8(row.player));
            players_list->SetItem(at, 1, wxString::FromUTF8(row.score));
            players_list->SetItem(at, 2, wxString::FromUTF8(row.ping));
        }
    }
    wxObjectDataPtr<ServerDetailsViewModel> details(
        new ServerDetailsViewModel(server, this, &icon_cache));
    details_view->AssociateModel(details.get());
    wxObjectDataPtr<ServerOptionsViewModel> options(new ServerOptionsViewModel(server));
    options_view->AssociateModel(options.get());
}

}  // namespace tarnwick::ui
