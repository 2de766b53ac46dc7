/*
 * Checks the table that maps server option ids to display names, and the two readers that apply it
 * to a server's options text. The first two tests query the table directly; the parameterised one
 * gives the same text to the themed and the classic reader and compares the rows in order. Each
 * case holds a separate expectation per reader, because the two treat malformed pieces differently
 * and those differences are pinned here.
 */
#include "services/discovery/option_aliases.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Rows = std::vector<OptionRow>;

TEST(OptionAliases, TableHasSixtyTwoDistinctIds) {
    EXPECT_EQ(SERVER_OPTION_ALIASES.size(), 62u);
    std::set<std::string_view> ids;
    int named = 0;
    for (const auto& alias : SERVER_OPTION_ALIASES) {
        ids.insert(alias.id);
        // An entry whose name equals its id is self-mapped: 62 entries less 37 named ones leave 25
        // that show the bare number.
        if (alias.id != alias.name) ++named;
    }
    EXPECT_EQ(ids.size(), 62u);
    EXPECT_EQ(named, 37);
}

TEST(OptionAliases, NamesAndSelfMappedIds) {
    struct Case {
        std::string_view id;
        const char* name;  // nullptr: not in the table
    };
    const Case cases[] = {
        {"0", "Run speed"},
        {"20", "Max Players"},
        {"54", "Team Kil Flag Carrier Penalty"},
        {"40", "SlowMo Score (player)"},
        {"88", "Scoreboard Duration"},
        {"50", "50"},
        {"68", "68"},
        {"77", "77"},
        {"83", "83"},
        {"90", "90"},
        {"1", nullptr},
        {"5", nullptr},
        {"47", nullptr},
        {"91", nullptr},
        {" 0", nullptr},
    };
    for (const auto& c : cases) {
        // A self-mapped id such as "68" gives a non-null result, while an unlisted one such as "1"
        // gives null. The id is matched as it stands, so " 0" with its blank is not found.
        const std::string_view* name = find_option_alias(c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.id;
        } else {
            // Stops the test on null, because the next line dereferences the pointer.
            ASSERT_NE(name, nullptr) << c.id;
            EXPECT_EQ(*name, c.name) << c.id;
        }
    }
}

struct ReadCase {
    const char* label;
    std::string options;
    Rows themed;
    Rows classic;
};

class OptionsField : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OptionsField, BothReadingRules) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(read_options_themed(c.options), c.themed);
    EXPECT_EQ(read_options_classic(c.options), c.classic);
}

// The readers differ on four points. For "( 20 )" the themed reader trims before the lookup, the
// classic one keeps the blanks and finds no name. A lone "(20)" is a row with an empty value or no
// row. "(7)(a)(b)" is split at the first ")(" into "a)(b", or dropped. An unknown "fooBAR" stays,
// or becomes "Foobar".
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsField,
    ::testing::Values(
        ReadCase{"empty", "", {}, {}}, ReadCase{"only_separators", ";;;", {}, {}},
        ReadCase{"known_self_mapped_and_unknown_ids",
                 "(0)(1.0);(20)(16);(77)(x);(5)(y)",
                 {{"Run speed", "1.0"}, {"Max Players", "16"}, {"77", "x"}, {"5", "y"}},
                 {{"Run speed", "1.0"}, {"Max Players", "16"}, {"77", "x"}, {"5", "y"}}},
        ReadCase{"trailing_and_doubled_separators",
                 "(3)(1);;(9)(20);",
                 {{"Friendly Fire", "1"}, {"Time Limit", "20"}},
                 {{"Friendly Fire", "1"}, {"Time Limit", "20"}}},
        ReadCase{"blanks_around_id", "( 20 )(16)", {{"Max Players", "16"}}, {{" 20 ", "16"}}},
        ReadCase{"parentheses_inside_value_kept",
                 "(27)(a (b) c);(8)((x))",
                 {{"Weapon Restrictions", "a (b) c"}, {"Score Limit", "(x"}},
                 {{"Weapon Restrictions", "a (b) c"}, {"Score Limit", "(x"}}},
        ReadCase{"piece_without_separator",
                 "(20);(3)(1)",
                 {{"Max Players", ""}, {"Friendly Fire", "1"}},
                 {{"Friendly Fire", "1"}}},
        ReadCase{"two_separators_in_piece", "(7)(a)(b)", {{"Team Damage Percent", "a)(b"}}, {}},
        ReadCase{"unknown_text_id_case", "(fooBAR)(1)", {{"fooBAR", "1"}}, {{"Foobar", "1"}}},
        ReadCase{"empty_parentheses", "()", {{"", ""}}, {}},
        ReadCase{"blank_piece", " ", {{"", ""}}, {}},
        ReadCase{"duplicate_ids_keep_order",
                 "(9)(1);(0)(2);(9)(3)",
                 {{"Time Limit", "1"}, {"Run speed", "2"}, {"Time Limit", "3"}},
                 {{"Time Limit", "1"}, {"Run speed", "2"}, {"Time Limit", "3"}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tarnwick
