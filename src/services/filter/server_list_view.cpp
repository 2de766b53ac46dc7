/*
 * Keeps the caller's list of shown servers in step with a filter and with answers that arrive
 * later. While no filter is active, shown is itself the full list; once one is, the full list
 * moves into all_, and shown holds copies of the chosen rows with matched_ running parallel to it.
 * Address places and the player total are cached, and check_kept renews them before they are used.
 * A new list has to enter through take_list. AnswerInbox stands apart: a locked queue that
 * collects answers until they are taken.
 */
#include "services/filter/server_list_view.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "services/discovery/server_display.h"
#include "services/discovery/server_search.h"

namespace tarnwick {

void ServerListView::take_list(std::vector<ServerRecord>& shown, const ServerFilter& filter) {
    // Reset before refilter, which would otherwise take the old all_ for the full list and throw
    // the new one away.
    filtered_ = false;
    all_.clear();
    matched_.clear();
    refilter(shown, filter);
}

void ServerListView::refilter(std::vector<ServerRecord>& shown, const ServerFilter& filter) {
    if (!filter.active()) {
        // Only a list that was filtered has to be put back; otherwise shown is already complete.
        if (filtered_) {
            shown = std::move(all_);
            all_.clear();
            filtered_ = false;
        }
        matched_.clear();
        kept_valid_ = false;
        return;
    }
    // Moved aside only when the filter comes on. Later changes choose from all_ again, so a looser
    // filter brings hidden rows back.
    if (!filtered_) {
        all_ = std::move(shown);
        filtered_ = true;
    }
    FilteredList chosen = filter_servers(all_, filter);
    shown.clear();
    shown.reserve(chosen.indices.size());
    for (std::size_t index : chosen.indices) shown.push_back(all_[index]);
    matched_ = std::move(chosen.players);
    // The new choice may have as many rows as the old one, which the size test in check_kept would
    // not notice.
    kept_valid_ = false;
}

std::string ServerListView::matched_player(std::size_t row) const {
    if (!filtered_ || row >= matched_.size()) return {};
    return matched_[row];
}

void ServerListView::merge_into_row(std::vector<ServerRecord>& shown, std::size_t row,
                                    const ServerRecord& fresh, const ServerFilter& filter) {
    if (row >= shown.size()) return;
    // The total has to be right before the merge, because only the difference is added: a row
    // going from 10 to 14 players adds 4.
    check_kept(shown);
    const std::string key = server_address_key(shown[row]);
    const std::int64_t players = player_count(shown[row], "numplayers");
    shown[row].merge(fresh);
    shown_players_ += player_count(shown[row], "numplayers") - players;
    stale_.erase(key);
    if (!filtered_) return;
    // A filtered row is a copy, so the full list needs the same merge or the next refilter would
    // bring the old values back.
    if (const std::optional<std::size_t> full = full_row_of(all_, key)) all_[*full].merge(fresh);
    // The row stays even if it no longer passes the filter; only its matched player is renewed.
    if (row < matched_.size()) matched_[row] = match_server(shown[row], filter).player;
}

void ServerListView::mark_stale(const std::vector<ServerRecord>& servers) {
    stale_.clear();
    for (const auto& server : servers) stale_.insert(server_address_key(server));
}

bool ServerListView::is_stale(const ServerRecord& server) const {
    return !stale_.empty() && stale_.count(server_address_key(server)) != 0;
}

// Replaces listed servers with their new answers and returns the changed rows of shown. Unlisted
// addresses are skipped, and rows the filter hides are updated in the full list but not reported.
// Does nothing when no row is stale.
std::vector<std::size_t> ServerListView::apply_answers(std::vector<ServerRecord>& shown,
                                                       std::vector<ServerRecord> answers,
                                                       const ServerFilter& filter,
                                                       std::string_view country_name_key) {
    std::vector<std::size_t> changed;
    if (answers.empty() || stale_.empty()) return changed;
    check_kept(shown);
    std::vector<ServerRecord>& full = all(shown);
    // The filter's choice is narrowed again as a whole anyway; without one, shown is the full
    // list and nothing is counted per batch.
    std::unordered_map<std::string, std::size_t> in_view;
    if (filtered_)
        for (std::size_t i = 0; i < shown.size(); ++i) in_view[server_address_key(shown[i])] = i;

    for (auto& answer : answers) {
        const std::string key = server_address_key(answer);
        const std::optional<std::size_t> row = full_row_of(full, key);
        if (!row) continue;
        const ServerRecord& old = full[*row];
        // The answer replaces the whole record, so a country it lacks is carried over from the old
        // one.
        for (std::string_view country : {COUNTRY_CODE_KEY, country_name_key})
            if (!answer.has(country) && old.has(country))
                answer.set(country, old.get_text(country));
        stale_.erase(key);
        std::optional<std::size_t> view_row;
        if (!filtered_) {
            view_row = *row;
        } else if (auto at = in_view.find(key); at != in_view.end()) {
            view_row = at->second;
            shown_players_ +=
                player_count(answer, "numplayers") - player_count(shown[at->second], "numplayers");
            // Copied, not moved: the full list takes the same answer below.
            shown[at->second] = answer;
            if (at->second < matched_.size())
                matched_[at->second] = match_server(answer, filter).player;
        }
        if (!filtered_)
            shown_players_ += player_count(answer, "numplayers") - player_count(old, "numplayers");
        // Comes last, because old refers to this element and the move empties answer.
        full[*row] = std::move(answer);
        if (view_row) changed.push_back(*view_row);
    }
    return changed;
}

// Adds the answers whose address is not listed yet and returns how many, counting those the filter
// hides. placed receives their rows only while no filter is on; otherwise it stays empty, as
// refilter rebuilds shown as a whole.
std::size_t ServerListView::add_new(std::vector<ServerRecord>& shown,
                                    std::vector<ServerRecord> answers, const ServerFilter& filter,
                                    const RowOrder& order, std::vector<std::size_t>* placed) {
    if (placed) placed->clear();
    if (answers.empty()) return 0;
    check_kept(shown);
    std::vector<ServerRecord>& full = all(shown);
    std::vector<ServerRecord> fresh;
    for (auto& answer : answers) {
        // The emplace below both tests for a known address and notes a place at the list's end:
        // with 100 rows and 2 accepted so far, the next gets 102.
        std::string key = server_address_key(answer);
        // Also the second answer of one address in the same batch.
        if (!full_rows_.emplace(std::move(key), full.size() + fresh.size()).second) continue;
        fresh.push_back(std::move(answer));
    }
    if (fresh.empty()) return 0;
    const std::size_t added = fresh.size();
    std::int64_t players = 0;
    // Summed now, since the records are moved out of fresh below.
    for (const auto& server : fresh) players += player_count(server, "numplayers");

    std::vector<std::size_t> rows;
    rows.reserve(added);
    if (!order) {
        for (auto& server : fresh) {
            rows.push_back(full.size());
            full.push_back(std::move(server));
        }
    } else {
        // A stable sort of the whole list would put each after every listed row that does not
        // go after it, and keep the batch's own order among equals: found by halving, then one
        // pass moves the rows into place (the places found above are now off; they are looked up
        // again when needed).
        std::stable_sort(fresh.begin(), fresh.end(), order);
        // The full list must already be sorted by order for the halving to work. With 10, 20, 20,
        // 30 listed and 20, 25 new, before is 3, 3 and rows becomes 3, 4. As fresh is sorted,
        // before never decreases and next only runs forward.
        std::vector<std::size_t> before(added);
        for (std::size_t i = 0; i < added; ++i)
            before[i] = static_cast<std::size_t>(
                std::upper_bound(full.begin(), full.end(), fresh[i], order) - full.begin());
        std::vector<ServerRecord> merged;
        merged.reserve(full.size() + added);
        std::size_t next = 0;
        for (std::size_t i = 0; i < added; ++i) {
            while (next < before[i]) merged.push_back(std::move(full[next++]));
            rows.push_back(merged.size());
            merged.push_back(std::move(fresh[i]));
        }
        while (next < full.size()) merged.push_back(std::move(full[next++]));
        full = std::move(merged);
    }
    // Keeps check_kept from rebuilding the index; places that moved are put right by full_row_of.
    indexed_rows_ = full.size();
    if (filtered_) {
        refilter(shown, filter);
    } else {
        shown_players_ += players;
        counted_rows_ = shown.size();
        if (placed) *placed = std::move(rows);
    }
    return added;
}

std::optional<std::size_t> ServerListView::row_of(const std::vector<ServerRecord>& shown,
                                                  const std::string& address_key) const {
    if (!filtered_) {
        check_kept(shown);
        return full_row_of(shown, address_key);
    }
    // The index holds places in all_, not in shown, so a filtered view is searched row by row.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (server_address_key(shown[i]) == address_key) return i;
    return std::nullopt;
}

std::int64_t ServerListView::shown_players(const std::vector<ServerRecord>& shown) const {
    check_kept(shown);
    return shown_players_;
}

void ServerListView::check_kept(const std::vector<ServerRecord>& shown) const {
    const std::vector<ServerRecord>& full = all(shown);
    // Only sizes are compared. Reordering leaves the total correct, and full_row_of checks each
    // place itself; a change of content at the same size must adjust the total or clear
    // kept_valid_.
    if (kept_valid_ && indexed_rows_ == full.size() && counted_rows_ == shown.size()) return;
    full_rows_.clear();
    full_rows_.reserve(full.size());
    for (std::size_t i = 0; i < full.size(); ++i)
        full_rows_.emplace(server_address_key(full[i]), i);
    indexed_rows_ = full.size();
    shown_players_ = 0;
    for (const auto& server : shown) shown_players_ += player_count(server, "numplayers");
    counted_rows_ = shown.size();
    kept_valid_ = true;
}

std::optional<std::size_t> ServerListView::full_row_of(const std::vector<ServerRecord>& full,
                                                       const std::string& key) const {
    // A cached place is trusted only if the row there still has this key.
    auto found = full_rows_.find(key);
    if (found == full_rows_.end()) return std::nullopt;
    if (found->second < full.size() && server_address_key(full[found->second]) == key)
        return found->second;
    // The list was reordered since the places were taken.
    for (std::size_t i = 0; i < full.size(); ++i) full_rows_[server_address_key(full[i])] = i;
    // Looked up again because inserting in the loop may invalidate the iterator. The key is still
    // present, as the loop removes nothing.
    found = full_rows_.find(key);
    if (found->second < full.size() && server_address_key(full[found->second]) == key)
        return found->second;
    // Gone (changed by hand): not looked for again.
    full_rows_.erase(found);
    return std::nullopt;
}

void AnswerInbox::push(const ServerRecord& answer) {
    std::lock_guard lock(mutex_);
    // Answers that come after close are dropped.
    if (open_) pending_.push_back(answer);
}

std::vector<ServerRecord> AnswerInbox::take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty queue behind, so each answer is handed out once, in order of arrival.
    return std::exchange(pending_, {});
}

void AnswerInbox::close() {
    std::lock_guard lock(mutex_);
    // Under the same lock as push, so an answer is either cleared here or finds the inbox closed.
    open_ = false;
    pending_.clear();
}

}  // namespace tarnwick
