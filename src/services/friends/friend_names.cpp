/*
 * Converts the friends list between its stored comma-joined text and a vector, and keeps that
 * vector ordered and searchable. Stored text goes through split_friend_names, which trims the
 * pieces, and then parse_friend_names, which drops duplicates and sorts; join_friend_names is the
 * way back. Sorting and has_friend compare lower-cased copies, so the spelling held in the list is
 * not altered.
 */
#include "services/friends/friend_names.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "services/core/display_text.h"
#include "services/core/text_trim.h"

namespace tarnwick {

std::vector<std::string> split_friend_names(std::string_view stored) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = stored.find(',', start);
        std::string_view piece = trim_unicode_space(stored.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        // start may now equal the length of stored, as after "Ann,"; substr accepts that position
        // and gives an empty piece, which is dropped before the loop ends.
        start = comma + 1;
    }
    return names;
}

std::vector<std::string> parse_friend_names(std::string_view stored) {
    std::vector<std::string> names;
    for (std::string& name : split_friend_names(stored))
        if (!has_friend(names, name)) names.push_back(std::move(name));
    sort_friend_names(names);
    return names;
}

std::string join_friend_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += ',';
        text += names[i];
    }
    return text;
}

void sort_friend_names(std::vector<std::string>& names) {
    // Each name lower-cased once, not at every comparison: a lobby may list many thousands.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) keys.emplace_back(lower_text(names[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    // Each index occurs once in keys, so no string is moved from twice; names is left with
    // moved-from strings until sorted replaces it.
    for (const auto& key : keys) sorted.push_back(std::move(names[key.second]));
    names = std::move(sorted);
}

bool has_friend(const std::vector<std::string>& friends, std::string_view name) {
    const std::string wanted = lower_text(name);
    return std::any_of(friends.begin(), friends.end(),
                       [&](const std::string& f) { return lower_text(f) == wanted; });
}

bool has_friend_exactly(const std::vector<std::string>& friends, std::string_view name) {
    return std::find(friends.begin(), friends.end(), name) != friends.end();
}

// Adds without looking for a duplicate or a comma; has_friend and can_store_friend_name can answer
// that beforehand.
void insert_friend(std::vector<std::string>& friends, std::string name) {
    friends.push_back(std::move(name));
    sort_friend_names(friends);
}

int sort_friends_online_first(std::vector<std::string>& friends,
                              const std::map<std::string, std::string>& active, int selected) {
    // The name is copied because sorting moves the entries and the old index may then point at
    // another friend. With Ann and Bob listed, only Bob active and selected 0, the order becomes
    // Bob, Ann and 1 is returned.
    std::optional<std::string> selected_name;
    if (selected >= 0 && selected < static_cast<int>(friends.size()))
        selected_name = friends[selected];
    std::stable_sort(friends.begin(), friends.end(),
                     [&](const std::string& a, const std::string& b) {
                         bool a_on = active.count(a) > 0, b_on = active.count(b) > 0;
                         if (a_on != b_on) return a_on;
                         return lower_text(a) < lower_text(b);
                     });
    if (!selected_name) return -1;
    auto it = std::find(friends.begin(), friends.end(), *selected_name);
    return it == friends.end() ? -1 : static_cast<int>(it - friends.begin());
}

}  // namespace tarnwick
