/*
 * Turns a server's options text into rows of option name and value through a fixed table of ids.
 * Both readers take the same route: split_entries cuts the text into pieces, each piece is divided
 * at the ")(" between id and value, and find_option_alias supplies the name. They part ways on a
 * piece without exactly one ")(", which the themed reader keeps as a row and the classic one
 * drops. Rows hold their own copies, so nothing in a result points back into the caller's text.
 */
#include "services/discovery/option_aliases.h"

#include <algorithm>

namespace tarnwick {

// Ids are kept and compared as text. An entry whose name equals its id, such as 50, shows just as
// it would without an entry, since both readers fall back to the id and digits have no case.
const std::vector<OptionAlias> SERVER_OPTION_ALIASES = {
    {"0", "Run speed"},
    {"3", "Friendly Fire"},
    {"6", "Damage Reflection"},
    {"7", "Team Damage Percent"},
    {"8", "Score Limit"},
    {"9", "Time Limit"},
    {"10", "Sudden Death Time"},
    {"12", "Rounds"},
    {"20", "Max Players"},
    {"23", "Respawn Time"},
    {"25", "Team Kill Respawn Penalty"},
    {"26", "Cumulative Respawn Penalty"},
    {"27", "Weapon Restrictions"},
    {"32", "Join Grace Period"},
    {"38", "SlowMo NavMarker"},
    {"39", "SlowMo Score Time"},
    {"40", "SlowMo Score (player)"},
    {"41", "SlowMo Score (team)"},
    {"46", "Defend Base Score (player)"},
    {"48", "Defend Base Radius"},
    {"49", "Defend Carrier Score (player)"},
    {"50", "50"},
    {"51", "Defend Carrier Radius"},
    {"52", "Kill Carrier Score (player)"},
    {"53", "53"},
    {"54", "Team Kil Flag Carrier Penalty"},
    {"55", "Return Score (player)"},
    {"56", "56"},
    {"57", "Steal Flag Score (player)"},
    {"58", "58"},
    {"59", "Pick Up Flag Score (player)"},
    {"60", "60"},
    {"61", "Capture Score (player)"},
    {"62", "62"},
    {"63", "Capture Assist Time"},
    {"64", "Capture Assist Score (player)"},
    {"65", "65"},
    {"66", "Auto Return Time"},
    {"67", "Flag Carrier Speed"},
    {"68", "68"},
    {"69", "69"},
    {"70", "70"},
    {"71", "71"},
    {"72", "72"},
    {"73", "73"},
    {"74", "74"},
    {"75", "75"},
    {"76", "76"},
    {"77", "77"},
    {"78", "78"},
    {"79", "79"},
    {"80", "80"},
    {"81", "81"},
    {"82", "82"},
    {"83", "83"},
    {"84", "Team size balancing"},
    {"85", "Team scoring balancing"},
    {"86", "Team score ratio"},
    {"87", "End of Round Delay"},
    {"88", "Scoreboard Duration"},
    {"89", "89"},
    {"90", "90"},
};

// The result points into the table itself, so it stays valid as long as the table does and is not
// the caller's to free. Comparison is by text: "08" does not find "8".
const std::string_view* find_option_alias(std::string_view id) {
    auto it = std::find_if(SERVER_OPTION_ALIASES.begin(), SERVER_OPTION_ALIASES.end(),
                           [&](const OptionAlias& alias) { return alias.id == id; });
    return it == SERVER_OPTION_ALIASES.end() ? nullptr : &it->name;
}

namespace {

constexpr std::string_view ENTRY_SEPARATOR = ";";
constexpr std::string_view ID_VALUE_SEPARATOR = ")(";
constexpr std::string_view BLANKS = " \t\r\n\f\v";

// Removes leading and trailing characters found in chars, in whatever order and number, and leaves
// those further in alone. The result is a view into text.
std::string_view strip(std::string_view text, std::string_view chars) {
    auto first = text.find_first_not_of(chars);
    // Text made up of nothing but chars ends here, so the search from the back is sure to find
    // something.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

// Non-empty pieces between ";" separators, in order.
std::vector<std::string_view> split_entries(std::string_view options) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= options.size()) {
        auto end = options.find(ENTRY_SEPARATOR, start);
        if (end == std::string_view::npos) end = options.size();
        if (end > start) pieces.push_back(options.substr(start, end - start));
        // When no separator is left, end is the text's size, so this puts start past it and ends
        // the loop. "a;;b;" gives "a" and "b".
        start = end + ENTRY_SEPARATOR.size();
    }
    return pieces;
}

// Bytes outside ASCII are left alone: ids are decimal numbers, anything else is shown as sent.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string capitalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(out.empty() ? ascii_upper(c) : ascii_lower(c));
    return out;
}

}  // namespace

std::vector<OptionRow> read_options_themed(std::string_view options) {
    std::vector<OptionRow> rows;
    for (std::string_view piece : split_entries(options)) {
        // "(8)(50)" becomes "8)(50" and then splits into "8" and "50". An empty value, "(27)()",
        // is stripped down to "27" and takes the path without a separator, which leaves value
        // empty.
        std::string_view inner = strip(piece, "()");
        std::string_view id = inner;
        std::string_view value;
        if (auto at = inner.find(ID_VALUE_SEPARATOR); at != std::string_view::npos) {
            id = inner.substr(0, at);
            value = inner.substr(at + ID_VALUE_SEPARATOR.size());
        }
        id = strip(id, BLANKS);
        const std::string_view* alias = find_option_alias(id);
        rows.emplace_back(std::string(alias ? *alias : id), std::string(value));
    }
    return rows;
}

std::vector<OptionRow> read_options_classic(std::string_view options) {
    std::vector<OptionRow> rows;
    for (std::string_view piece : split_entries(options)) {
        auto at = piece.find(ID_VALUE_SEPARATOR);
        if (at == std::string_view::npos) continue;
        std::string_view first = piece.substr(0, at);
        std::string_view second = piece.substr(at + ID_VALUE_SEPARATOR.size());
        // A third part, as in "(8)(a)(b)", drops the whole piece; the themed reader would show it
        // with the value "a)(b".
        if (second.find(ID_VALUE_SEPARATOR) != std::string_view::npos) continue;
        // "(8)(50)" has been cut into "(8" and "50)" by now, so each half has only its own kind of
        // parenthesis to lose.
        std::string id(strip(first, "("));
        std::transform(id.begin(), id.end(), id.begin(), ascii_lower);
        const std::string_view* alias = find_option_alias(id);
        rows.emplace_back(alias ? std::string(*alias) : capitalized(id),
                          std::string(strip(second, ")")));
    }
    return rows;
}

}  // namespace tarnwick
