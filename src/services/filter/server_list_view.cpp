#include "services/filter/server_list_view.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "services/discovery/server_display.h"
#include "services/discovery/server_search.h"

namespace tarnwick {

void ServerListView::take_list(std::vector<ServerRecord>& shown, const ServerFilter& filter) {
    filtered_ = false;
    all_.clear();
    matched_.clear();
    refilter(shown, filter);
}

void ServerListView::refilter(std::vector<ServerRecord>& shown, const ServerFilter& filter) {
    if (!filter.active()) {
        if (filtered_) {
            shown = std::move(all_);
            all_.clear();
            filtered_ = false;
        }
        matched_.clear();
        return;
    }
    if (!filtered_) {
        all_ = std::move(shown);
        filtered_ = true;
    }
    FilteredList chosen = filter_servers(all_, filter);
    shown.clear();
    shown.reserve(chosen.indices.size());
    for (std::size_t index : chosen.indices) shown.push_back(all_[index]);
    matched_ = std::move(chosen.players);
}

std::string ServerListView::matched_player(std::size_t row) const {
    if (!filtered_ || row >= matched_.size()) return {};
    return matched_[row];
}

void ServerListView::merge_into_row(std::vector<ServerRecord>& shown, std::size_t row,
                                    const ServerRecord& fresh, const ServerFilter& filter) {
    if (row >= shown.size()) return;
    const std::string key = server_address_key(shown[row]);
    shown[row].merge(fresh);
    stale_.erase(key);
    if (!filtered_) return;
    for (auto& full : all_)
        if (server_address_key(full) == key) {
            full.merge(fresh);
            break;
        }
    if (row < matched_.size()) matched_[row] = match_server(shown[row], filter).player;
}

void ServerListView::mark_stale(const std::vector<ServerRecord>& servers) {
    stale_.clear();
    for (const auto& server : servers) stale_.insert(server_address_key(server));
}

bool ServerListView::is_stale(const ServerRecord& server) const {
    return !stale_.empty() && stale_.count(server_address_key(server)) != 0;
}

std::vector<std::size_t> ServerListView::apply_answers(std::vector<ServerRecord>& shown,
                                                       std::vector<ServerRecord> answers,
                                                       const ServerFilter& filter,
                                                       std::string_view country_name_key) {
    std::vector<std::size_t> changed;
    if (answers.empty() || stale_.empty()) return changed;
    std::vector<ServerRecord>& full = all(shown);
    std::unordered_map<std::string, std::size_t> in_full, in_view;
    for (std::size_t i = 0; i < full.size(); ++i) in_full[server_address_key(full[i])] = i;
    if (filtered_)
        for (std::size_t i = 0; i < shown.size(); ++i) in_view[server_address_key(shown[i])] = i;

    for (auto& answer : answers) {
        const std::string key = server_address_key(answer);
        auto row = in_full.find(key);
        if (row == in_full.end()) continue;
        const ServerRecord& old = full[row->second];
        for (std::string_view country : {COUNTRY_CODE_KEY, country_name_key})
            if (!answer.has(country) && old.has(country))
                answer.set(country, old.get_text(country));
        stale_.erase(key);
        std::optional<std::size_t> view_row;
        if (!filtered_) {
            view_row = row->second;
        } else if (auto at = in_view.find(key); at != in_view.end()) {
            view_row = at->second;
            shown[at->second] = answer;
            if (at->second < matched_.size())
                matched_[at->second] = match_server(answer, filter).player;
        }
        full[row->second] = std::move(answer);
        if (view_row) changed.push_back(*view_row);
    }
    return changed;
}

void AnswerInbox::push(const ServerRecord& answer) {
    std::lock_guard lock(mutex_);
    if (open_) pending_.push_back(answer);
}

std::vector<ServerRecord> AnswerInbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

void AnswerInbox::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    pending_.clear();
}

}  // namespace tarnwick
