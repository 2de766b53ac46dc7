#pragma once
// The server browser behind both main windows, without a window: the server list and the rows
// the filter shows, the last search's servers at launch and the answers that refresh them, full
// searches and the refresh of one server. A window drives it and turns its state into widgets or
// paint; it keeps no copy of the list.
//
// Interface thread only. Searches run through the runner it is given; their results come back
// through the dispatcher and are dropped once the browser is gone.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/browser/friends_watch.h"
#include "services/browser/slot_waiter.h"
#include "services/core/async.h"
#include "services/discovery/server_record.h"
#include "services/discovery/server_snapshot.h"
#include "services/filter/server_filter.h"
#include "services/filter/server_list_view.h"
#include "services/game/slot_wait.h"
#include "services/history/player_history.h"
#include "services/settings/recent_servers.h"

namespace tarnwick {

class ConfigManager;

// What a join says when the game cannot be started, and in which order it checks.
struct JoinTexts {
    std::string game_missing = "Game executable not found in settings.";
    std::string game_missing_caption = "Error";
    std::string password_caption = "Error";
    // An empty password entered counts as cancelling the join.
    bool empty_password_cancels = true;
    // The game and the password are checked before a wait for a slot starts, not only when it
    // ends; and the game's path before the password.
    bool check_before_wait = false;
};

// The questions and the error box of a join, which the window shows.
struct JoinQuestions {
    std::function<FullServerChoice(const ServerRecord& server)> full_server;
    std::function<std::optional<std::string>()> password;
    std::function<void(const std::string& text, const std::string& caption)> error;
};

// What a join comes to.
struct JoinPlan {
    enum class Action { none, wait, start };
    Action action = Action::none;
    ServerRecord server;
    std::string password;
};

// Where the two windows are meant to differ.
struct BrowserPolicy {
    JoinTexts join;
    // The key the country name goes under in the records.
    std::string country_name_key;
    // The status text of a delivered list, e.g. "Found 3 servers.".
    std::function<std::string(const std::vector<ServerRecord>& all)> found_text;
    // Puts the rows in the order of a column (stable); none: the window's control sorts them.
    std::function<void(std::vector<ServerRecord>& rows, std::string_view column, bool ascending)>
        sort;
    // Whether a goes before b in sort's order; with it the rows a batch of answers brings are
    // sorted into their places instead of the whole list being sorted again.
    std::function<bool(const ServerRecord& a, const ServerRecord& b, std::string_view column,
                       bool ascending)>
        sorts_before;
    // Each step of a search is told ("Starting server search...", the geolocation, a missing
    // list address) instead of one "Finding servers...".
    bool tells_search_steps = false;
    // A change of the filter tells the list's text before the filter's count, not the count
    // alone.
    bool list_text_with_filter_count = true;
    // How friends are kept and their changes told.
    FriendsWatch::Style friends = FriendsWatch::Style::themed;
};

// The status of a running search once its addresses are known, e.g. "Finding servers... 23 of
// 38 answered".
std::string finding_servers_text(std::size_t answered, std::size_t asked);

// The status once the game was started to join a server, e.g. "Starting the game for My
// Server...".
std::string starting_game_text(const std::string& server_name);
// A game that ends this soon after it was started most likely never reached the server.
inline constexpr std::chrono::seconds GAME_ENDED_AT_ONCE{5};
// The status when it did.
std::string game_ended_at_once_text(const std::string& server_name);

class ServerBrowser {
  public:
    // What changed, for the window to show. Each runs on the interface thread.
    struct Events {
        // The rows were replaced by a new list (the snapshot's or a search's).
        std::function<void()> list_replaced;
        // Rows were added or the filter chose others: the shown rows changed as a whole, the
        // list is the same.
        std::function<void()> rows_reset;
        // These shown rows were added after the others, which kept their places (no sort, no
        // filter); unset: rows_reset is told instead.
        std::function<void(const std::vector<std::size_t>& rows)> rows_added;
        // These shown rows changed in place.
        std::function<void(const std::vector<std::size_t>& rows)> rows_changed;
        std::function<void(const std::string& text)> status;
        // A full search started (true) or ended (false).
        std::function<void(bool running)> search_running;
        // A search delivered its list, or one server's fresh record was merged into it (row):
        // friends and favourites are looked for again.
        std::function<void()> list_delivered;
        std::function<void(std::size_t row)> server_refreshed;
        // The picked server is another one, no longer shown, or its players changed: what was
        // picked inside it (a player) no longer holds.
        std::function<void()> selection_changed;
    };

    ServerBrowser(std::shared_ptr<ConfigManager> config, BrowserPolicy policy, Runner runner,
                  Dispatcher post);
    ~ServerBrowser();
    ServerBrowser(const ServerBrowser&) = delete;
    ServerBrowser& operator=(const ServerBrowser&) = delete;

    // The window listening; replaces the previous one. Events before any window listens are
    // kept in the state and read when it does.
    void listen(Events events);
    // Nothing is told any more (the window is going); searches still end quietly.
    void stop_listening();

    const std::shared_ptr<ConfigManager>& config() const { return config_; }
    const BrowserPolicy& policy() const { return policy_; }

    // ---- The list ----
    // The shown rows: the filter's choice while a filter is on, else every server.
    const std::vector<ServerRecord>& rows() const { return rows_; }
    // Every server, whatever the filter.
    const std::vector<ServerRecord>& all() const { return view_.all(rows_); }
    // The player whose name matched the filter text on a shown row (empty: none, or no filter).
    std::string matched_player(std::size_t row) const { return view_.matched_player(row); }
    // The shown row of an address key ("ip:port"), if shown.
    std::optional<std::size_t> row_of(const std::string& address_key) const;
    // The players on the shown rows, kept as the rows change.
    std::int64_t shown_players() const { return view_.shown_players(rows_); }

    // ---- The server the player picked ----
    // Kept by its address, so that it stays on the same server when the rows are sorted,
    // filtered, replaced by a new search, added to or refreshed; once that server is no longer
    // shown nothing is picked. Row numbers are shown rows.
    void select(std::optional<std::size_t> row);
    std::optional<std::size_t> selected_row() const;
    // The picked server's shown record, or null.
    const ServerRecord* selected_server() const;

    // ---- Sorting (when the policy sorts) ----
    void sort(std::string column, bool ascending);
    const std::string& sort_column() const { return sort_column_; }
    bool sort_ascending() const { return sort_ascending_; }
    // Sorts again by the current column (after the rows were changed by hand).
    void resort();

    // ---- The filter ----
    const ServerFilter& filter() const { return filter_; }
    // Applies filter at once (rows_reset); false when it was the filter already. The filter is
    // saved by save_filter.
    bool set_filter(ServerFilter filter);
    // Writes the filter to the settings when it changed since the last save.
    void save_filter();

    // ---- The status line's text of the list ----
    // What the status says of the list with the filter's count ("Found 3 servers. Showing 1
    // of 3 servers."); empty while nothing was listed.
    std::string list_status() const;
    // The list's own text, without the filter's count.
    const std::string& list_text() const { return list_text_; }
    // The text the browser last told.
    const std::string& last_status() const { return last_status_; }

    // After another settings store (the settings dialog's) may have written the file: the
    // settings and the friends list are read again, so that the next change of the list does
    // not write the old one back over it.
    void reread_settings();

    // ---- Friends and favourite servers ----
    FriendsWatch& friends() { return friends_; }
    const FriendsWatch& friends() const { return friends_; }

    // Where a friend (named as in the list) plays: none when on no server; else the server's
    // name and, found by its address in the whole list, the server itself (none when gone).
    struct FriendServer {
        std::string server_name;
        std::optional<ServerRecord> server;
    };
    std::optional<FriendServer> friend_server(const std::string& friend_name) const;

    // ---- Waiting for a free slot ----
    SlotWaiter& slot_wait() { return slot_wait_; }
    const SlotWaiter& slot_wait() const { return slot_wait_; }

    // ---- Recent servers ----
    // The servers joined last, newest first, as the settings keep them.
    std::vector<RecentServer> recent_servers() const;
    // Notes that the player joined this server now; false (and logged) when the list could not
    // be saved.
    bool remember_joined(const std::string& ip, int port, const std::string& hostname);
    // The record to join a recent server with: the list's own when it has the server, else the
    // server is asked once, so that the join knows whether it is full or locked ("Asking ...",
    // then "Ready." or "Server ... did not respond." told). found runs on the interface thread,
    // not at all when the server did not answer or the browser is gone.
    void find_recent(const RecentServer& recent, std::function<void(const ServerRecord&)> found);

    // ---- Player-count history ----
    // Where each delivered search's counts are kept (none: not kept).
    void keep_history(std::shared_ptr<history::PlayerHistory> history) {
        history_ = std::move(history);
    }
    const std::shared_ptr<history::PlayerHistory>& player_history() const { return history_; }

    // ---- Searches ----
    // The automatic refresh's period from the settings, in milliseconds; none when it is off.
    std::optional<int> auto_refresh_ms() const;
    // Starts a full search unless one runs (false then). The first one shows the last search's
    // servers while it runs.
    bool search();
    bool search_running() const { return search_running_; }
    // Takes a search's list as a search delivers it (what the running search would do).
    void deliver_list(std::vector<ServerRecord> found) { deliver(std::move(found)); }
    // Takes the answers that came since the last call into the rows; the window calls it every
    // LIVE_ANSWER_BATCH_MS while a search runs.
    void take_answers();

    // ---- The last search's servers at launch ----
    bool showing_snapshot() const { return snapshot_state_ == SnapshotState::shown; }
    bool is_stale(const ServerRecord& server) const { return view_.is_stale(server); }
    std::size_t stale_count() const { return view_.stale_count(); }
    // When the shown list was searched (unix seconds); 0 while there is none.
    std::int64_t list_searched_at() const { return list_searched_at_; }

    // ---- Joining ----
    // The server a join of chosen goes to and how: the full-server question, the password, the
    // game's path and the password's form checked as the policy says (each refusal shown through
    // questions.error). A copy of chosen is used: the questions run an event loop in which the
    // list may change.
    JoinPlan plan_join(const ServerRecord& chosen, const JoinQuestions& questions) const;
    // The game's path and the password are usable; otherwise says why through error.
    bool game_ready(const std::string& password,
                    const std::function<void(const std::string&, const std::string&)>& error) const;
    // The configured game's path (empty when not set).
    std::string game_path() const;

    // ---- One server ----
    // Asks the server on a shown row again; its answer (or "did not respond") is merged into
    // that row if the row still shows that server.
    void refresh_server(std::size_t row);

  private:
    enum class SnapshotState { loading, shown, done };
    struct SearchOutcome;

    void tell_status(const std::string& text);
    // A status about one server (its refresh), replaced by the list's once another is picked.
    void tell_server_status(const std::string& text, const std::string& address_key);
    // After the rows changed: the pick's new row, or no pick once its server is not shown.
    void follow_selection();
    void search_failed();
    void show_list_status();
    // The running search's count of answers, while its servers are being asked.
    void tell_progress();
    void apply_snapshot(std::optional<ServerSnapshot> snapshot);
    void end_snapshot_view();
    void flush_live_answers();
    void add_new_rows();
    void stop_new_rows();
    void deliver(std::vector<ServerRecord> found);
    void keep_last_list();
    void end_search();
    void sort_rows();
    // The order sorts_before gives for the current column; none without one.
    RowOrder row_order() const;
    // Posts to the interface thread; what it posts is dropped once the browser is gone.
    Dispatcher guarded_post() const;

    std::shared_ptr<ConfigManager> config_;
    BrowserPolicy policy_;
    Runner runner_;
    Dispatcher post_;
    Events events_;
    FriendsWatch friends_;
    SlotWaiter slot_wait_;
    Lifetime lifetime_;
    std::shared_ptr<history::PlayerHistory> history_;

    std::vector<ServerRecord> rows_;
    ServerListView view_;
    ServerFilter filter_;
    bool filter_unsaved_ = false;
    std::string sort_column_ = "numplayers";
    bool sort_ascending_ = false;

    std::optional<std::string> selected_key_;
    mutable std::size_t selected_row_ = 0;  // where the pick was last found
    std::vector<std::string> selected_players_;

    std::string list_text_;
    std::string last_status_;
    // The server last_status_ is about, if it is about one.
    std::optional<std::string> status_server_;
    std::int64_t list_searched_at_ = 0;
    SnapshotState snapshot_state_ = SnapshotState::loading;
    std::int64_t snapshot_searched_at_ = 0;

    bool search_running_ = false;
    // The addresses the running search asks (0 until known), the answers taken so far, and
    // whether the count is still the news (not once the countries are looked up).
    std::size_t search_asked_ = 0;
    std::size_t search_answered_ = 0;
    bool counting_ = false;
    // The launch search's answers for the last search's rows, and every answer of the running
    // search for the servers new to the list.
    std::shared_ptr<AnswerInbox> live_answers_;
    std::shared_ptr<AnswerInbox> new_rows_;
};

}  // namespace tarnwick
