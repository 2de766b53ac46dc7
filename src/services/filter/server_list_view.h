#pragma once
// A window's server list as the player sees it: the full list narrowed by the filter, and which
// rows still show the last search's snapshot, not yet refreshed by the launch search. The window
// keeps the shown rows in its own vector (its painting, keys and models read that); while a
// filter is set this keeps the full list behind it and the player each shown row was found by.
// Both windows use it; interface thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "services/discovery/server_record.h"
#include "services/filter/server_filter.h"

namespace tarnwick {

// Whether a goes before b in the list's order.
using RowOrder = std::function<bool(const ServerRecord& a, const ServerRecord& b)>;

class ServerListView {
  public:
    // shown holds a new full list (a search's or the snapshot's): the old full list is dropped
    // and shown is narrowed by filter when it is set.
    void take_list(std::vector<ServerRecord>& shown, const ServerFilter& filter);
    // The filter changed: shown is narrowed from the full list again, or gets it back.
    void refilter(std::vector<ServerRecord>& shown, const ServerFilter& filter);
    bool filtered() const { return filtered_; }
    // The full list: shown itself when no filter is set.
    const std::vector<ServerRecord>& all(const std::vector<ServerRecord>& shown) const {
        return filtered_ ? all_ : shown;
    }
    std::vector<ServerRecord>& all(std::vector<ServerRecord>& shown) {
        return filtered_ ? all_ : shown;
    }
    // The player whose name the filter text found on the shown row's server; empty otherwise.
    std::string matched_player(std::size_t row) const;

    // A fresh record of one server merged into the shown row and into the full list. The row
    // stays shown even if it no longer passes the filter, so it does not vanish under the
    // pointer; it is no longer stale.
    void merge_into_row(std::vector<ServerRecord>& shown, std::size_t row,
                        const ServerRecord& fresh, const ServerFilter& filter);

    // ---- The last search's rows ----
    // Every server of servers is stale until its answer comes.
    void mark_stale(const std::vector<ServerRecord>& servers);
    void clear_stale() { stale_.clear(); }
    bool is_stale(const ServerRecord& server) const;
    std::size_t stale_count() const { return stale_.size(); }
    // Answers of the launch search: each replaces the listed record with its address, in the
    // full list and in its shown row, keeping the listed country under COUNTRY_CODE_KEY and
    // country_name_key until the search has located it; the row is no longer stale. Answers for
    // addresses not listed are passed over (they come with the search's list). Rows keep their
    // places. Returns the shown rows that changed.
    std::vector<std::size_t> apply_answers(std::vector<ServerRecord>& shown,
                                           std::vector<ServerRecord> answers,
                                           const ServerFilter& filter,
                                           std::string_view country_name_key);

    // ---- Kept across batches, so that a batch costs what it brings, not the list's length ----
    // Answers for addresses not yet listed join the full list: with order, each where a stable
    // sort of the whole list would put it (the list being in that order), else at the end; while
    // a filter is set shown is narrowed again. Returns the shown rows of the added servers,
    // ascending; without a filter the other rows' places shift past them.
    // Returns how many were added; placed (when given and no filter is set) gets their rows.
    std::size_t add_new(std::vector<ServerRecord>& shown, std::vector<ServerRecord> answers,
                        const ServerFilter& filter, const RowOrder& order,
                        std::vector<std::size_t>* placed = nullptr);
    // The shown row of an address key, if shown.
    std::optional<std::size_t> row_of(const std::vector<ServerRecord>& shown,
                                      const std::string& address_key) const;
    // The players on the shown rows, as player_count reads them.
    std::int64_t shown_players(const std::vector<ServerRecord>& shown) const;
    // The rows may be changed by hand: what is kept about them is counted again at the next use.
    void rows_may_change() { kept_valid_ = false; }

  private:
    // The full list's address keys and rows; the rows are checked on use and looked up again
    // after the list was reordered.
    void check_kept(const std::vector<ServerRecord>& shown) const;
    std::optional<std::size_t> full_row_of(const std::vector<ServerRecord>& full,
                                           const std::string& key) const;

    bool filtered_ = false;
    std::vector<ServerRecord> all_;
    std::vector<std::string> matched_;
    std::unordered_set<std::string> stale_;

    mutable bool kept_valid_ = false;
    mutable std::unordered_map<std::string, std::size_t> full_rows_;
    mutable std::int64_t shown_players_ = 0;
    mutable std::size_t counted_rows_ = 0;  // the shown rows shown_players_ counts
    mutable std::size_t indexed_rows_ = 0;  // the full list's rows full_rows_ was made from
};

// Answers of a search gathered on its query threads, for the interface thread to take in
// batches. Any thread.
class AnswerInbox {
  public:
    void push(const ServerRecord& answer);
    std::vector<ServerRecord> take();
    // Later answers are dropped and the waiting ones go.
    void close();

  private:
    std::mutex mutex_;
    bool open_ = true;
    std::vector<ServerRecord> pending_;
};

}  // namespace tarnwick
