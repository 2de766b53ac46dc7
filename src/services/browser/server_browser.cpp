#include "services/browser/server_browser.h"

#include <algorithm>
#include <utility>

#include "platform/utf8_path.h"
#include "services/browser/list_status.h"
#include "services/core/log.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_display.h"
#include "services/discovery/server_search.h"
#include "services/game/game_installation.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {

std::string address_text(const std::string& ip, std::int64_t port) {
    return ip + ":" + std::to_string(port);
}

// refresh_server uses this text twice, to tell it and later to recognise it in last_status_, so
// both uses must build it the same way.
std::string refreshing_text(const std::string& address) {
    return "Refreshing server " + address + "...";
}

constexpr const char* SEARCH_FAILED_TEXT = "The server search failed.";

std::vector<std::string> player_names(const ServerRecord& server) {
    std::vector<std::string> names;
    for (const auto& player : server.players()) names.emplace_back(player_name(player));
    return names;
}

// Merged into the row of a server that gave no answer; it carries only the ping, the player count
// and an empty player list.
ServerRecord offline_record() {
    ServerRecord offline;
    offline.set("ping", std::string(OFFLINE_PING));
    offline.set("numplayers", 0);
    offline.set_players({});
    return offline;
}

}  // namespace

// Filled by the worker and read on the interface thread once posted. It is shared because a
// std::function must be copyable, which still lets the servers be moved out at the end.
struct ServerBrowser::SearchOutcome {
    bool configured = true;
    bool failed = false;
    std::vector<ServerRecord> servers;
};

// friends_, slot_wait_ and filter_ are built from the members, since the parameters are already
// moved from. This needs config_, policy_, runner_ and post_ to stay declared before them.
ServerBrowser::ServerBrowser(std::shared_ptr<ConfigManager> config, BrowserPolicy policy,
                             Runner runner, Dispatcher post)
    : config_(std::move(config)),
      policy_(std::move(policy)),
      runner_(std::move(runner)),
      post_(std::move(post)),
      friends_(config_, policy_.friends),
      slot_wait_(runner_, post_,
                 [](const std::string& ip, int port) { return query_gamespy2(ip, port); }),
      filter_(load_filter(*config_)) {}

ServerBrowser::~ServerBrowser() {
    lifetime_.end();
    if (live_answers_) live_answers_->close();
    if (new_rows_) new_rows_->close();
}

void ServerBrowser::listen(Events events) {
    events_ = std::move(events);
}

void ServerBrowser::stop_listening() {
    events_ = {};
}

Dispatcher ServerBrowser::guarded_post() const {
    return guarded(post_, lifetime_);
}

void ServerBrowser::reread_settings() {
    if (config_) config_->reload();
    friends_.load();
}

std::optional<ServerBrowser::FriendServer> ServerBrowser::friend_server(
    const std::string& friend_name) const {
    auto on_server = friends_.whereabouts().find(friend_name);
    if (on_server == friends_.whereabouts().end()) return std::nullopt;
    FriendServer where{on_server->second, std::nullopt};
    // By address: several servers may share a name. The whole list: a filter may hide it.
    auto address = friends_.addresses().find(friend_name);
    if (address == friends_.addresses().end()) return where;
    for (const auto& server : all()) {
        if (server_address_key(server) == address->second) {
            where.server = server;
            break;
        }
    }
    return where;
}

std::optional<std::size_t> ServerBrowser::row_of(const std::string& address_key) const {
    return view_.row_of(rows_, address_key);
}

// ---- The server the player picked ----

void ServerBrowser::select(std::optional<std::size_t> row) {
    std::optional<std::string> key;
    if (row && *row < rows_.size()) {
        key = server_address_key(rows_[*row]);
        selected_row_ = *row;
    }
    if (key == selected_key_) return;
    selected_key_ = std::move(key);
    selected_players_ = selected_key_ ? player_names(rows_[*row]) : std::vector<std::string>{};
    // What a refresh told is about the server picked before, not this one.
    if (status_server_ && status_server_ != selected_key_) show_list_status();
    if (events_.selection_changed) events_.selection_changed();
}

std::optional<std::size_t> ServerBrowser::selected_row() const {
    if (!selected_key_) return std::nullopt;
    if (selected_row_ < rows_.size() && server_address_key(rows_[selected_row_]) == *selected_key_)
        return selected_row_;
    const std::optional<std::size_t> row = row_of(*selected_key_);
    if (row) selected_row_ = *row;
    return row;
}

const ServerRecord* ServerBrowser::selected_server() const {
    const std::optional<std::size_t> row = selected_row();
    return row ? &rows_[*row] : nullptr;
}

void ServerBrowser::follow_selection() {
    if (!selected_key_) return;
    if (const std::optional<std::size_t> row = selected_row()) {
        std::vector<std::string> players = player_names(rows_[*row]);
        if (players == selected_players_) return;
        selected_players_ = std::move(players);
    } else {
        selected_key_.reset();
        selected_players_.clear();
    }
    if (events_.selection_changed) events_.selection_changed();
}

// ---- Sorting ----

void ServerBrowser::sort(std::string column, bool ascending) {
    sort_column_ = std::move(column);
    sort_ascending_ = ascending;
    resort();
}

void ServerBrowser::resort() {
    sort_rows();
    follow_selection();
    if (events_.rows_reset) events_.rows_reset();
}

// Sorts the full list and then lets the filter choose again, which brings the new order to the
// shown rows. Without a sort in the policy the order is left alone.
void ServerBrowser::sort_rows() {
    if (!policy_.sort) return;
    policy_.sort(view_.all(rows_), sort_column_, sort_ascending_);
    if (view_.filtered()) view_.refilter(rows_, filter_);
}

RowOrder ServerBrowser::row_order() const {
    if (!policy_.sort || !policy_.sorts_before) return {};
    return [this](const ServerRecord& a, const ServerRecord& b) {
        return policy_.sorts_before(a, b, sort_column_, sort_ascending_);
    };
}

// ---- The filter ----

bool ServerBrowser::set_filter(ServerFilter filter) {
    filter = normalized(std::move(filter));
    if (filter == filter_) return false;
    filter_ = std::move(filter);
    filter_unsaved_ = true;
    view_.refilter(rows_, filter_);
    follow_selection();
    if (events_.rows_reset) events_.rows_reset();
    if (filter_.active() && !showing_snapshot() && !policy_.list_text_with_filter_count)
        tell_status(with_showing_text("", true, rows_.size(), all().size()));
    else
        show_list_status();
    return true;
}

// Changing the filter from A to B and back to A leaves the flag set, so the saved filter is
// compared first and nothing is written. The flag is cleared before the write: a failed save is
// tried again only after another change.
void ServerBrowser::save_filter() {
    if (!filter_unsaved_) return;
    filter_unsaved_ = false;
    if (load_filter(*config_) == filter_) return;
    if (!tarnwick::save_filter(*config_, filter_)) log_line("Could not save the list filter.");
}

// ---- Status ----

std::string finding_servers_text(std::size_t answered, std::size_t asked) {
    return "Finding servers... " + std::to_string(std::min(answered, asked)) + " of " +
           std::to_string(asked) + " answered";
}

std::string starting_game_text(const std::string& server_name) {
    return "Starting the game for " + server_name + "...";
}

std::string game_ended_at_once_text(const std::string& server_name) {
    return "The game for " + server_name + " ended at once.";
}

void ServerBrowser::tell_progress() {
    if (!search_running_ || !counting_ || search_asked_ == 0) return;
    const std::string text = finding_servers_text(search_answered_, search_asked_);
    if (showing_snapshot()) {
        list_text_ = last_search_text(snapshot_searched_at_, unix_seconds_now()) + ". " + text;
        tell_status(list_status());
    } else {
        tell_status(text);
    }
}

std::string ServerBrowser::list_status() const {
    return with_showing_text(list_text_, filter_.active(), rows_.size(), all().size());
}

void ServerBrowser::tell_status(const std::string& text) {
    last_status_ = text;
    status_server_.reset();
    if (events_.status) events_.status(text);
}

void ServerBrowser::tell_server_status(const std::string& text, const std::string& address_key) {
    tell_status(text);
    status_server_ = address_key;
}

void ServerBrowser::show_list_status() {
    // Nothing listed yet: the search's own texts stand.
    if (list_text_.empty()) return;
    tell_status(list_status());
}

// ---- Searches ----

bool ServerBrowser::search() {
    // Each search asks every address; clicks and the automatic refresh must not pile up more.
    if (search_running_) {
        log_line("A server search is already running.");
        return false;
    }
    search_running_ = true;
    search_asked_ = 0;
    search_answered_ = 0;
    counting_ = true;
    if (events_.search_running) events_.search_running(true);
    if (!policy_.tells_search_steps)
        tell_status(showing_snapshot() ? list_status() : "Finding servers...");

    // Made here: workers must not read the browser's members.
    Dispatcher to_ui = guarded_post();
    SearchPipelineOptions options;
    options.country_name_key = policy_.country_name_key;
    // Only the launch search shows the last search's rows and refreshes them one by one; a later
    // search simply delivers its list.
    if (snapshot_state_ == SnapshotState::loading && !live_answers_) {
        live_answers_ = std::make_shared<AnswerInbox>();
        options.on_previous_snapshot = [this, to_ui](std::optional<ServerSnapshot> snapshot) {
            to_ui([this, snapshot = std::move(snapshot)]() mutable {
                apply_snapshot(std::move(snapshot));
            });
        };
    }
    // Every answer also goes to the new-rows inbox, so a long search shows its finds early.
    new_rows_ = std::make_shared<AnswerInbox>();
    options.on_answer = [live = live_answers_, fresh = new_rows_](const ServerRecord& answer) {
        if (live) live->push(answer);
        fresh->push(answer);
    };
    options.on_scanning = [this, to_ui](std::size_t asked) {
        to_ui([this, asked] {
            search_asked_ = asked;
            tell_progress();
        });
    };
    options.before_geolocation = [this, to_ui, steps = policy_.tells_search_steps] {
        to_ui([this, steps] {
            // Every answer is in: the count would only hide the next step.
            counting_ = false;
            if (steps) tell_status("Getting geolocation for each server...");
        });
    };

    auto work = [this, to_ui, config = config_, options = std::move(options),
                 steps = policy_.tells_search_steps]() mutable {
        auto outcome = std::make_shared<SearchOutcome>();
        try {
            const std::vector<std::string> urls = config->get_server_list_urls();
            if (urls.empty() && steps) {
                outcome->configured = false;
            } else {
                if (steps)
                    to_ui([this] {
                        if (!showing_snapshot()) tell_status("Starting server search...");
                    });
                outcome->servers = run_full_search(urls, options);
            }
        } catch (const std::exception& e) {
            log_line(std::string("The server search failed: ") + e.what());
            outcome->failed = true;
        } catch (...) {
            log_line("The server search failed.");
            outcome->failed = true;
        }
        to_ui([this, outcome] {
            if (outcome->failed) {
                // The rows that did not answer stay dimmed: they were not refreshed.
                flush_live_answers();
                add_new_rows();
                search_failed();
                return;
            }
            if (!outcome->configured) {
                end_snapshot_view();
                tell_status("Error: Server list URL not configured.");
                end_search();
                return;
            }
            deliver(std::move(outcome->servers));
        });
    };
    try {
        runner_(std::move(work));
    } catch (const std::exception& e) {
        // No thread for it (the system is out of them): the search never began.
        log_line(std::string("The server search could not start: ") + e.what());
        search_failed();
    }
    return true;
}

void ServerBrowser::search_failed() {
    // A search that never began leaves no snapshot on its way.
    if (snapshot_state_ == SnapshotState::loading) end_snapshot_view();
    // "Finding servers..." must not stay as if the search were still on its way.
    if (showing_snapshot()) {
        list_text_ =
            last_search_text(snapshot_searched_at_, unix_seconds_now()) + ". " + SEARCH_FAILED_TEXT;
        tell_status(list_status());
    } else {
        tell_status(SEARCH_FAILED_TEXT);
    }
    end_search();
}

void ServerBrowser::end_search() {
    stop_new_rows();
    // While the snapshot is still loading the inbox stays, because apply_snapshot drains it once
    // the rows are there.
    if (live_answers_ && snapshot_state_ != SnapshotState::loading) {
        live_answers_->close();
        live_answers_.reset();
    }
    search_running_ = false;
    if (events_.search_running) events_.search_running(false);
}

void ServerBrowser::take_answers() {
    flush_live_answers();
    const std::size_t answered = search_answered_;
    add_new_rows();
    if (search_answered_ != answered) tell_progress();
}

void ServerBrowser::deliver(std::vector<ServerRecord> found) {
    // Nobody answered at all (the network is gone): an empty list would tell the player less
    // than the one shown.
    if (found.empty() && !all().empty() && list_searched_at_ > 0) {
        keep_last_list();
        end_search();
        return;
    }
    end_snapshot_view();
    rows_ = std::move(found);
    list_searched_at_ = rows_.empty() ? 0 : unix_seconds_now();
    if (history_ && !rows_.empty()) {
        std::vector<history::ServerCount> counts;
        counts.reserve(rows_.size());
        for (const ServerRecord& server : rows_)
            counts.push_back(
                {server_address_key(server), static_cast<int>(player_count(server, "numplayers"))});
        history_->record(std::move(counts), list_searched_at_);
    }
    view_.take_list(rows_, ServerFilter{});
    sort_rows();
    view_.refilter(rows_, filter_);
    follow_selection();
    list_text_ = policy_.found_text ? policy_.found_text(all())
                                    : "Found " + std::to_string(all().size()) + " servers.";
    stop_new_rows();
    search_running_ = false;
    if (events_.list_replaced) events_.list_replaced();
    tell_status(list_status());
    if (events_.search_running) events_.search_running(false);
    if (events_.list_delivered) events_.list_delivered();
}

void ServerBrowser::keep_last_list() {
    end_snapshot_view();
    // None of its servers answered this time.
    view_.mark_stale(all());
    // Nobody is known to be anywhere now: no friend may be shown playing.
    friends_.whereabouts().clear();
    list_text_ = nothing_answered_text(list_searched_at_, unix_seconds_now());
    if (events_.rows_reset) events_.rows_reset();
    tell_status(list_status());
}

// ---- The last search's servers at launch ----

void ServerBrowser::apply_snapshot(std::optional<ServerSnapshot> snapshot) {
    // A search that delivered first has the fresher list.
    if (snapshot_state_ != SnapshotState::loading) return;
    if (!snapshot || snapshot->servers.empty()) {
        end_snapshot_view();
        return;
    }
    snapshot_state_ = SnapshotState::shown;
    snapshot_searched_at_ = snapshot->searched_at;
    list_searched_at_ = snapshot->searched_at;
    rows_ = snapshot_servers_for(*snapshot, policy_.country_name_key);
    view_.mark_stale(rows_);
    view_.take_list(rows_, ServerFilter{});
    sort_rows();
    view_.refilter(rows_, filter_);
    follow_selection();
    list_text_ =
        last_search_text(snapshot_searched_at_, unix_seconds_now()) + ". Finding servers...";
    if (events_.list_replaced) events_.list_replaced();
    tell_status(list_status());
    // Answers that came while the file was read.
    flush_live_answers();
}

// done is final: no code sets the state back, so a snapshot that arrives later is ignored. Calling
// this again does no harm, as the inbox may already be gone.
void ServerBrowser::end_snapshot_view() {
    snapshot_state_ = SnapshotState::done;
    view_.clear_stale();
    if (live_answers_) live_answers_->close();
    live_answers_.reset();
}

void ServerBrowser::flush_live_answers() {
    // Before the snapshot is read the answers wait: they may belong to its rows.
    if (!live_answers_ || snapshot_state_ == SnapshotState::loading) return;
    std::vector<ServerRecord> answers = live_answers_->take();
    if (snapshot_state_ != SnapshotState::shown || answers.empty()) return;
    const std::vector<std::size_t> changed =
        view_.apply_answers(rows_, std::move(answers), filter_, policy_.country_name_key);
    if (changed.empty()) return;
    // The header shows a sort: fresh values take their places in it at once. Without a filter
    // only rows next to a changed one can be out of order; when none is, a sort changes nothing.
    // Without a sort of its own the window's control keeps the order.
    const RowOrder order = row_order();
    const bool in_order =
        !policy_.sort ||
        (order && !view_.filtered() && std::all_of(changed.begin(), changed.end(), [&](auto row) {
             return (row == 0 || !order(rows_[row], rows_[row - 1])) &&
                    (row + 1 >= rows_.size() || !order(rows_[row + 1], rows_[row]));
         }));
    if (!in_order) sort_rows();
    follow_selection();
    if (in_order && events_.rows_changed)
        events_.rows_changed(changed);
    else if (events_.rows_reset)
        events_.rows_reset();
}

void ServerBrowser::add_new_rows() {
    // While the last search's rows wait for the snapshot, its answers wait too.
    if (!new_rows_ || snapshot_state_ == SnapshotState::loading) return;
    std::vector<ServerRecord> answers = new_rows_->take();
    if (answers.empty()) return;
    search_answered_ += answers.size();
    // Sorted in as they come, not left in the order of their answers under a sorted header.
    const RowOrder order = row_order();
    std::vector<std::size_t> placed;
    if (view_.add_new(rows_, std::move(answers), filter_, order, &placed) == 0) return;
    if (!policy_.sort && !view_.filtered() && events_.rows_added) {
        events_.rows_added(placed);
        return;
    }
    if (policy_.sort && !order) sort_rows();
    // The pick moved down past the rows put before it.
    if (order && selected_key_)
        for (std::size_t row : placed) {
            if (row > selected_row_) break;
            ++selected_row_;
        }
    follow_selection();
    if (events_.rows_reset) events_.rows_reset();
}

void ServerBrowser::stop_new_rows() {
    counting_ = false;
    if (new_rows_) new_rows_->close();
    new_rows_.reset();
}

// ---- Joining ----

std::string ServerBrowser::game_path() const {
    return settings::game_path(*config_);
}

// Both checks stop at the first refusal, so the player sees one error at most; the policy only
// decides which check goes first.
bool ServerBrowser::game_ready(
    const std::string& password,
    const std::function<void(const std::string&, const std::string&)>& error) const {
    const JoinTexts& texts = policy_.join;
    auto game_found = [&] {
        const std::string path = game_path();
        // Takes the error instead of an exception, so a path that cannot be examined counts as a
        // missing game.
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_regular_file(platform::path_from_utf8(path), ec))
            return true;
        error(texts.game_missing, texts.game_missing_caption);
        return false;
    };
    // The game would see a shorter password and the rest as more options.
    auto password_usable = [&] {
        if (is_valid_join_password(password)) return true;
        error(std::string(JOIN_PASSWORD_QUOTE_TEXT), texts.password_caption);
        return false;
    };
    if (texts.check_before_wait) return game_found() && password_usable();
    return password_usable() && game_found();
}

JoinPlan ServerBrowser::plan_join(const ServerRecord& chosen,
                                  const JoinQuestions& questions) const {
    JoinPlan plan;
    plan.server = chosen;
    FullServerChoice choice = FullServerChoice::join_anyway;
    if (is_full(plan.server)) {
        choice = questions.full_server(plan.server);
        if (choice == FullServerChoice::cancel) return plan;
    }
    if (is_locked(plan.server)) {
        std::optional<std::string> entered = questions.password();
        if (!entered || (entered->empty() && policy_.join.empty_password_cancels)) return plan;
        plan.password = *entered;
    }
    // Checked before a wait too where the policy says: a missing game is better told now than
    // in half an hour.
    if (choice == FullServerChoice::wait) {
        if (policy_.join.check_before_wait && !game_ready(plan.password, questions.error))
            return plan;
        plan.action = JoinPlan::Action::wait;
        return plan;
    }
    if (!game_ready(plan.password, questions.error)) return plan;
    plan.action = JoinPlan::Action::start;
    return plan;
}

// ---- One server ----

void ServerBrowser::refresh_server(std::size_t row) {
    if (row >= rows_.size()) return;
    const ServerRecord& server = rows_[row];
    if (!has_address(server)) return;
    const std::string ip = server_ip(server);
    const int port_number = *server_port(server);
    const std::string address = address_text(ip, port_number);
    const std::string key = server_address_key(server);
    tell_server_status(refreshing_text(address), key);
    runner_([this, to_ui = guarded_post(), ip, port_number, key, address] {
        std::optional<ServerRecord> answer;
        try {
            answer = query_gamespy2(ip, port_number);
        } catch (...) {
            log_line("The refresh of " + address + " failed.");
        }
        to_ui([this, key, address, answer = std::move(answer)] {
            // The rows may have moved since the query started: the answer goes to its server,
            // wherever it is now shown.
            const std::optional<std::size_t> row = row_of(key);
            if (!row) {
                log_line("Dropped a refresh of " + address + ": the list changed meanwhile.");
                // The refresh is over: its "Refreshing" text must not stay as if it were not.
                if (last_status_ == refreshing_text(address))
                    tell_status("Server " + address +
                                " was not updated: the list changed meanwhile.");
                return;
            }
            // The shown row may be the filter's copy: the full list takes the answer too.
            view_.merge_into_row(rows_, *row, answer ? *answer : offline_record(), filter_);
            follow_selection();
            if (events_.rows_changed) events_.rows_changed({*row});
            // Told as the current server's only while no other is picked.
            if (!selected_key_ || *selected_key_ == key)
                tell_server_status(
                    "Server " + address + (answer ? " updated." : " did not respond."), key);
            else if (status_server_ == key)
                show_list_status();
            if (events_.server_refreshed) events_.server_refreshed(*row);
        });
    });
}

std::optional<int> ServerBrowser::auto_refresh_ms() const {
    return auto_refresh_period_ms(settings::update_frequency_minutes(*config_));
}

std::vector<RecentServer> ServerBrowser::recent_servers() const {
    return load_recent_servers(*config_);
}

bool ServerBrowser::remember_joined(const std::string& ip, int port, const std::string& hostname) {
    if (remember_recent_server(*config_, {ip, port, hostname, unix_seconds_now()})) return true;
    log_line("Could not save the recent servers.");
    return false;
}

void ServerBrowser::find_recent(const RecentServer& recent,
                                std::function<void(const ServerRecord&)> found) {
    for (const ServerRecord& server : all()) {
        if (server_ip(server) == recent.ip && server_port(server) == recent.port) {
            found(server);
            return;
        }
    }
    tell_status("Asking " + recent.address() + "...");
    runner_([this, to_ui = guarded_post(), recent, found = std::move(found)] {
        std::optional<ServerRecord> answer;
        try {
            answer = query_gamespy2(recent.ip, recent.port);
        } catch (...) {
            log_line("The query of " + recent.address() + " failed.");
        }
        to_ui([this, recent, found, answer = std::move(answer)]() mutable {
            if (!answer) {
                tell_status("Server " + recent.address() + " did not respond.");
                return;
            }
            answer->set("ip", recent.ip);
            answer->set("port", recent.port);
            tell_status("Ready.");
            found(*answer);
        });
    });
}

}  // namespace tarnwick
