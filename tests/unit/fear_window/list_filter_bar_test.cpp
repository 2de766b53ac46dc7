// The filter bar's rules without a window: where it lies, what a click on it changes, how typed
// and pasted text is taken, and the status text with the filter's count.
#include <gtest/gtest.h>

#include "services/fear_window/list_filter_bar.h"

namespace tarnwick::fear {
namespace {

TEST(ListFilterBar, LiesInsideTheHeaderRowWithoutOverlaps) {
    int right = FILTER_BAR_RECT.x;
    for (const auto& item : FILTER_BAR_ITEMS) {
        EXPECT_EQ(item.rect.y, HEADER_RECT.y);
        EXPECT_EQ(item.rect.height, HEADER_RECT.height);
        EXPECT_GE(item.rect.x, right) << "items overlap";
        right = item.rect.right();
    }
    EXPECT_LE(right, HEADER_RECT.right());
    // The marker too sits on the header, clear of the sortable text labels' starts.
    EXPECT_TRUE(HEADER_RECT.contains(FILTER_MARKER_RECT.x, FILTER_MARKER_RECT.y));
    EXPECT_LE(FILTER_MARKER_RECT.right(), HEADER_RECT.right());
    EXPECT_GT(FILTER_MARKER_RECT.x, COLUMNS[7].left + 40);

    EXPECT_EQ(filter_control_at(25, 120), FilterControl::field);
    EXPECT_EQ(filter_control_at(770, 129), FilterControl::close);
    EXPECT_EQ(filter_control_at(398, 120), std::nullopt);  // the gap between field and switch
    EXPECT_EQ(filter_control_at(420, 130), std::nullopt);  // first data row
}

TEST(ListFilterBar, ClicksToggleSwitchesAndStepThePingLimit) {
    ServerFilter filter;
    filter.text = "dm";
    ServerFilter after = toggled(filter, FilterControl::hide_full);
    EXPECT_TRUE(after.hide_full);
    EXPECT_TRUE(filter_control_on(FilterControl::hide_full, after));
    EXPECT_EQ(after.text, "dm");
    EXPECT_FALSE(toggled(after, FilterControl::hide_full).hide_full);
    EXPECT_EQ(toggled(filter, FilterControl::field), filter);
    EXPECT_EQ(toggled(filter, FilterControl::close), filter);

    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        filter = toggled(filter, FilterControl::ping);
        seen.push_back(filter.max_ping);
    }
    EXPECT_EQ(seen, (std::vector<int>{50, 100, 150, 250, 0}));
    // A hand-edited limit between the steps goes on to the next one; one above them, to off.
    EXPECT_EQ(next_ping_limit(80), 100);
    EXPECT_EQ(next_ping_limit(400), 0);

    EXPECT_EQ(filter_control_label(FilterControl::ping, ServerFilter{}), "Ping any");
    ServerFilter limited;
    limited.max_ping = 150;
    EXPECT_EQ(filter_control_label(FilterControl::ping, limited), "Ping 150");
}

TEST(ListFilterBar, TypedAndPastedTextIsCleanedAndCut) {
    struct Case {
        std::string before, addition, after;
    };
    const std::string long_text(FILTER_TEXT_MAX - 1, 'a');
    const Case cases[] = {
        {"wra", "i", "wrai"},
        {"", "two\r\nlines\tand\x01 bell\x7f", "two  lines and bell"},
        {"", "Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F"},
        // Cut at the limit without splitting a character.
        {long_text, "\xC3\xBC", long_text},
        {long_text, "bc", long_text + "b"},
        {"", std::string(100000, 'x'), std::string(FILTER_TEXT_MAX, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(append_filter_text(c.before, c.addition), c.after) << c.addition.substr(0, 20);
}

TEST(ListFilterBar, BackspaceTakesAWholeCharacter) {
    EXPECT_EQ(erase_last_character(""), "");
    EXPECT_EQ(erase_last_character("ab"), "a");
    EXPECT_EQ(erase_last_character("a\xC3\xBC"), "a");
    EXPECT_EQ(erase_last_character("\xE2\x80\x94"), "");
    EXPECT_EQ(erase_last_character("x\xF0\x9F\x98\x80"), "x");
}

TEST(ListFilterBar, StatusTextCarriesTheCountOnlyWithAFilter) {
    EXPECT_EQ(with_showing_text("Found 385 servers.", false, 12, 385), "Found 385 servers.");
    EXPECT_EQ(with_showing_text("Found 385 servers.", true, 12, 385),
              "Found 385 servers. Showing 12 of 385 servers.");
    EXPECT_EQ(with_showing_text("", true, 0, 0), "Showing 0 of 0 servers.");
}

}  // namespace
}  // namespace tarnwick::fear
