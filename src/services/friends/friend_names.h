#pragma once
// The friends list as the settings store it ("friend_names": names joined by ","), read and
// written by one rule for both windows and the settings dialog.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The stored text split at every ",", each piece trimmed, empty pieces dropped, in stored order.
std::vector<std::string> split_friend_names(std::string_view stored);
// As split, then case-insensitive duplicates dropped (the first kept) and sorted like
// sort_friend_names.
std::vector<std::string> parse_friend_names(std::string_view stored);
// Joined by "," without blanks.
std::string join_friend_names(const std::vector<std::string>& names);
// By the lower-cased form; names differing only in case keep their order.
void sort_friend_names(std::vector<std::string>& names);
// Whether name is in friends, ignoring letter case.
bool has_friend(const std::vector<std::string>& friends, std::string_view name);
// Whether name is in friends exactly as written ("Alpha" is not "alpha").
bool has_friend_exactly(const std::vector<std::string>& friends, std::string_view name);
// Appends and sorts by the lower-cased form.
void insert_friend(std::vector<std::string>& friends, std::string name);
// Online friends (exact name a key of active) first, then by lower-cased name. Returns the new
// index of the friend that was at selected (-1 when none was or it is gone).
int sort_friends_online_first(std::vector<std::string>& friends,
                              const std::map<std::string, std::string>& active, int selected);

}  // namespace tarnwick
