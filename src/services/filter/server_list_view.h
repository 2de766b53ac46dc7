#pragma once
// A window's server list as the player sees it: the full list narrowed by the filter, and which
// rows still show the last search's snapshot, not yet refreshed by the launch search. The window
// keeps the shown rows in its own vector (its painting, keys and models read that); while a
// filter is set this keeps the full list behind it and the player each shown row was found by.
// Both windows use it; interface thread only.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "services/discovery/server_record.h"
#include "services/filter/server_filter.h"

namespace tarnwick {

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

  private:
    bool filtered_ = false;
    std::vector<ServerRecord> all_;
    std::vector<std::string> matched_;
    std::unordered_set<std::string> stale_;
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
