#pragma once
// The servers' "options" value: ";"-separated "(id)(value)" entries, and the names shown for the
// game's numeric option ids. Two reading rules exist because the two windows have always read
// malformed pieces differently; both agree on well-formed entries.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

struct OptionAlias {
    std::string_view id;
    std::string_view name;
};

// 62 entries; ids without an entry are shown by the reading rules' own fallbacks.
extern const std::vector<OptionAlias> SERVER_OPTION_ALIASES;

// The table's name for an id (exact match, no trimming), or none.
const std::string_view* find_option_alias(std::string_view id);

// One shown row: (option name, value).
using OptionRow = std::pair<std::string, std::string>;

// Themed window: outer parentheses stripped, split at the first ")(", id trimmed, every
// non-empty piece gives a row (a piece without ")(" gets an empty value); unknown ids show as-is.
std::vector<OptionRow> read_options_themed(std::string_view options);

// Classic window: a piece must split into exactly two parts at ")("; the id loses its "(" at
// both ends and is lower-cased, the value loses its ")" at both ends; nothing is trimmed.
// Unknown ids show with the first letter upper-case and the rest lower-case.
std::vector<OptionRow> read_options_classic(std::string_view options);

}  // namespace tarnwick
