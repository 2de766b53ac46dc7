// The details panel's rules without a window: scrolling, friends order, information rows, the
// message board's wrap and its jump to the end.
#include <gtest/gtest.h>

#include "services/fear_window/details_panel_logic.h"
#include "services/friends/friend_names.h"
#include "services/lobby/lobby_text.h"

namespace tarnwick::details {
namespace {

// A fixed-width stand-in for text measuring: 7 pixels per byte.
int seven_per_char(const std::string& s) {
    // Widths add up exactly with this measure, so the wrap limits below can be counted in bytes:
    // 350 pixels are 50 bytes.
    return static_cast<int>(s.size()) * 7;
}

// The panel spans y 406 to 533. The information, options, lobby and message areas all end at 523,
// 10 above its bottom, for example 441 + 82 and 461 + 62. Moving the panel or one of these areas
// alone breaks that relation.
TEST(DetailsPanelLogic, GeometryFollowsTheDetailsRectangle) {
    EXPECT_EQ(R, (Rect{20, 406, 760, 127}));
    EXPECT_EQ(PLAYER_OUTLINE_RECT, (Rect{30, 436, 360, 88}));
    EXPECT_EQ(FIRST_LIST_ROW_Y, 456);
    EXPECT_EQ(ADD_SERVER_RECT, (Rect{500, 411, 240, 24}));
    EXPECT_EQ(FAV_SERVER_RECT, (Rect{500, 441, 240, 24}));
    EXPECT_EQ(INFO_ROWS_CLIP, (Rect{30, 416, 380, 107}));
    EXPECT_EQ(OPTIONS_OUTLINE_RECT, (Rect{30, 441, 740, 82}));
    EXPECT_EQ(OPTIONS_ROWS_CLIP, (Rect{30, 461, 740, 62}));
    EXPECT_EQ(LOBBY_PLAYER_BOX, (Rect{30, 441, 350, 82}));
    EXPECT_EQ(MESSAGE_BOARD_RECT, (Rect{410, 441, 360, 82}));
    EXPECT_EQ(LIST_VISIBLE_HEIGHT, 62);
    EXPECT_EQ(INFO_VISIBLE_HEIGHT, 107);
}

// The step is the rotation divided by 120, rounded down, times -18. -1 rounds down to -1 and gives
// 18, while 1 rounds to 0 and gives nothing. Plain integer division would round -1 towards zero
// and lose the small downward step.
TEST(DetailsPanelLogic, WheelStepRoundsTheNotchesDown) {
    struct Case {
        int rotation, step;
    } cases[] = {{120, -18}, {-120, 18}, {-1, 18},   {-119, 18}, {1, 0},
                 {119, 0},   {240, -36}, {-121, 36}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(wheel_step(c.rotation), c.step) << c.rotation;
}

TEST(DetailsPanelLogic, ScrollLimits) {
    EXPECT_EQ(list_scroll_max(4), 0);  // 60 - 62 is below 0
    // List rows are 15 pixels high: 10 * 15 - 62 = 88.
    EXPECT_EQ(list_scroll_max(10), 88);
    EXPECT_EQ(list_scroll_max(0), 0);
    // The last information row can be scrolled fully into the 107-pixel view.
    EXPECT_EQ(info_scroll_max(0), 1);
    // Six fixed rows and two extra ones at 18 pixels make 144. Without extras the six rows take
    // 108, one pixel more than the view, hence the 1 above.
    EXPECT_EQ(info_scroll_max(2), 144 - 107);
    EXPECT_EQ(clamp_scroll(-18, 88), 0);
    EXPECT_EQ(clamp_scroll(90, 88), 88);
    // A negative maximum counts as 0, so content shorter than its view cannot get a negative
    // offset.
    EXPECT_EQ(clamp_scroll(18, -5), 0);
}

TEST(DetailsPanelLogic, ListRowsAndClipping) {
    EXPECT_FALSE(list_row_at(455, 0));
    EXPECT_EQ(list_row_at(456, 0), 0);
    EXPECT_EQ(list_row_at(470, 0), 0);
    EXPECT_EQ(list_row_at(471, 0), 1);
    // The row is (y - 456 + scroll) / 15, so a scroll of 18 puts row 1 under the first visible
    // pixel.
    EXPECT_EQ(list_row_at(456, 18), 1);
    const Rect clip{30, 456, 360, 66};
    EXPECT_TRUE(row_above_clip(440, 15, clip));
    // A row from 441 ends at 456, right on the clip's top, and does not count as above it. At the
    // other end the clip stops at 456 + 66 = 522, so a row starting at 521 still shows one pixel
    // line.
    EXPECT_FALSE(row_above_clip(441, 15, clip));
    EXPECT_FALSE(row_below_clip(521, clip));
    EXPECT_TRUE(row_below_clip(522, clip));
}

TEST(DetailsPanelLogic, TabLabelsAndCentring) {
    EXPECT_EQ(tab_label("Lobby", 0), "Lobby: [0]");
    EXPECT_EQ(tab_label("Lobby", 12), "Lobby: [12]");
    // The count is ignored for a tab other than the lobby.
    EXPECT_EQ(tab_label("Server Info", 3), "Server Info");
    // Half the free width, rounded down: (100 - 49) / 2 gives 25, so x is 45. For the wider text
    // below, -3 / 2 must round to -2 for x = 18; rounding towards zero would give 19.
    EXPECT_EQ(tab_text_position({20, 380, 100, 26}, 49), (std::pair{45, 385}));
    // A text wider than its tab starts left of it, rounded down.
    EXPECT_EQ(tab_text_position({20, 380, 100, 26}, 103), (std::pair{18, 385}));
}

TEST(DetailsPanelLogic, FriendsOnlineFirstKeepTheSelectionByName) {
    std::vector<std::string> friends{"alpha", "Bravo", "charlie", "Delta"};
    std::map<std::string, std::string> active{{"charlie", "S1"}, {"Delta", "S2"}};
    // The index 2 meant "charlie", who moves to the front, so the selection becomes 0. Without
    // this the highlight would jump to another friend whenever someone came online.
    int selected = sort_friends_online_first(friends, active, 2);
    EXPECT_EQ(friends, (std::vector<std::string>{"charlie", "Delta", "alpha", "Bravo"}));
    EXPECT_EQ(selected, 0);
    // A friend online only under another letter case is not online.
    active = {{"ALPHA", "S1"}};
    // The list arrives in the order of the previous sort and leaves alphabetical without regard to
    // case, so each group is sorted anew. Index 3 was "Bravo", now at 1.
    selected = sort_friends_online_first(friends, active, 3);
    EXPECT_EQ(friends, (std::vector<std::string>{"alpha", "Bravo", "charlie", "Delta"}));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(sort_friends_online_first(friends, active, -1), -1);
    // An index past the end is treated as no selection.
    EXPECT_EQ(sort_friends_online_first(friends, active, 9), -1);
}

TEST(DetailsPanelLogic, FriendPlayersAndCanActRules) {
    ServerRecord server;
    server.set_players({{{"player", "ann"}}, {{"player", "Bob"}}, {{"score", "3"}}});
    std::vector<std::string> friends{"Ann"};
    // Friend names match without regard to case here, unlike the online lookup in the sorting
    // test.
    EXPECT_TRUE(has_friend(friends, "ANN"));
    // "ann" counts as the friend "Ann"; the third player has no name field and is passed over.
    EXPECT_EQ(count_friend_players(server.players(), friends), 1);

    std::vector<ServerRecord> servers{server};
    // The result points into the vector itself, so it is valid only until the vector reallocates
    // or goes away.
    EXPECT_EQ(selected_server(servers, 0), &servers[0]);
    EXPECT_EQ(selected_server(servers, 1), nullptr);
    EXPECT_EQ(selected_server(servers, -1), nullptr);
    EXPECT_TRUE(can_add_selected(&servers[0], 2));
    EXPECT_FALSE(can_add_selected(&servers[0], 3));
    EXPECT_FALSE(can_add_selected(&servers[0], -1));
    EXPECT_FALSE(can_add_selected(nullptr, 0));
    EXPECT_TRUE(can_remove_friend(friends, 0));
    EXPECT_FALSE(can_remove_friend(friends, 1));
    EXPECT_FALSE(can_remove_friend(friends, -1));
}

TEST(DetailsPanelLogic, InformationRowsAndCutting) {
    EXPECT_EQ(cut_info_value(std::string(60, 'x')), std::string(60, 'x'));
    // The limit is 60 characters with the dots included: 57 kept plus 3.
    EXPECT_EQ(cut_info_value(std::string(61, 'x')), std::string(57, 'x') + "...");
    // Characters, not bytes: 61 two-byte characters keep 57 whole ones.
    std::string umlauts;
    for (int i = 0; i < 61; ++i) umlauts += "\xC3\xBC";
    // 57 characters of two bytes are 114 bytes. A cut by bytes could split a character and leave
    // invalid UTF-8.
    EXPECT_EQ(cut_info_value(umlauts), umlauts.substr(0, 114) + "...");
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "\xC3\xBC";
    EXPECT_EQ(cut_info_value(sixty), sixty);

    ServerRecord server;
    server.set("hostname", "Alpha");
    server.set("password", "1");
    server.set("linux", "1");
    server.set("ip", "10.0.0.1");
    server.set("port", 27888);
    server.set("zeta", std::string(61, 'z'));
    server.set("Beta", "b");
    server.set("gamever", "FEAR v1.08");
    server.set("ping", 40);
    server.set("options", "(1)(2)");
    server.set_players({});
    // Keys that have a row of their own, or are shown elsewhere such as "ping" and "options", are
    // left out. The rest are sorted, not in the order they were set: "zeta" was set first and
    // comes last.
    EXPECT_EQ(extra_info_keys(server), (std::vector<std::string>{"Beta", "gamever", "zeta"}));
    auto rows = server_info_rows(server);
    // Six fixed rows and the three extra keys. The extra rows start at index 6, as the checks
    // below assume.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].icon, "lock");
    EXPECT_EQ(rows[1].icon, "flag");
    // The country row is present even though the record has no country; its value is just empty.
    EXPECT_EQ(rows[1].value, "");
    EXPECT_EQ(rows[2].value, "Linux");
    EXPECT_EQ(rows[2].icon, "linux");
    EXPECT_EQ(rows[5].value, "10.0.0.1:27888");
    EXPECT_EQ(rows[6].label, "Beta:");
    EXPECT_EQ(rows[8].value, std::string(57, 'z') + "...");
}

TEST(DetailsPanelLogic, WordWrapAt350Pixels) {
    // 50 characters fill 350 pixels exactly, so "word + space" fits while it stays within 50.
    std::string w24(24, 'a'), w25(25, 'b');
    // The space after each word counts towards the width: 24 + 1 + 24 + 1 = 50 bytes fit exactly,
    // while 25 in place of the second 24 makes 51 and starts a new line.
    EXPECT_EQ(wrap_message(w24 + " " + w24, 350, seven_per_char),
              (std::vector<std::string>{w24 + " " + w24 + " "}));
    EXPECT_EQ(wrap_message(w24 + " " + w25, 350, seven_per_char),
              (std::vector<std::string>{w24 + " ", w25 + " "}));
    // A word wider than the board: an empty line first, then the word alone.
    std::string wide(60, 'w');
    EXPECT_EQ(wrap_message(wide, 350, seven_per_char), (std::vector<std::string>{"", wide + " "}));
    // A word that does not fit first closes the current line, whatever it holds. Here that is "hi
    // "; in the check above it was still empty, which is where the empty line came from.
    EXPECT_EQ(wrap_message("hi " + wide + " yo", 350, seven_per_char),
              (std::vector<std::string>{"hi ", wide + " ", "yo "}));
    // Single spaces split; a double space gives an empty word.
    EXPECT_EQ(wrap_message("a  b", 350, seven_per_char), (std::vector<std::string>{"a  b "}));
    // An empty text is one empty word with its space, so a message without text still takes up a
    // line.
    EXPECT_EQ(wrap_message("", 350, seven_per_char), (std::vector<std::string>{" "}));
}

TEST(DetailsPanelLogic, WrapMeasuresEachWordOnceInLinearTime) {
    // A board message of many short words: measuring the growing line for every word cost
    // seconds per paint.
    std::string text;
    // There are 500 distinct words, and the space at the very end adds one empty word.
    for (int i = 0; i < 20000; ++i) text += "w" + std::to_string(i % 500) + " ";
    std::size_t measured_chars = 0, calls = 0;
    auto counting = [&](const std::string& s) {
        measured_chars += s.size();
        ++calls;
        return seven_per_char(s);
    };
    auto lines = wrap_message(text, 350, counting);
    // The distinct words have 20 + 270 + 1600 = 1890 bytes, or 2390 with a space on each, so 4000
    // leaves some room. Measuring all 20000 words even once would exceed it by far.
    EXPECT_LE(measured_chars, 4000u);  // each distinct word once
    EXPECT_LE(calls, 501u);
    // Same lines as measuring the whole line each time would give.
    std::string joined;
    for (const auto& line : lines) {
        EXPECT_LE(seven_per_char(line), 350) << line;
        joined += line;
    }
    // No word is lost or reordered. The extra space belongs to the empty word after the final
    // space.
    EXPECT_EQ(joined, text + " ");
}

LobbyMessage message(std::int64_t ts, const std::string& player, const std::string& text) {
    LobbyMessage m;
    m.timestamp = ts;
    m.player = player;
    m.message = text;
    return m;
}

TEST(DetailsPanelLogic, MessageLayoutHeadersDecodingAndHeights) {
    std::vector<LobbyMessage> messages{message(1709669220, "Ann", "fish &amp; chips"),
                                       message(0, "Bob", std::string(60, 'w'))};
    MessageLayout layout = layout_messages(messages, seven_per_char);
    ASSERT_EQ(layout.lines.size(), 7u);
    // The expected time comes from the same formatter as the layout, so the test does not fix how
    // a time is written.
    EXPECT_EQ(layout.lines[0].text, "[" + format_lobby_timestamp(1709669220) + "] Ann:");
    EXPECT_TRUE(layout.lines[0].header);
    EXPECT_EQ(layout.lines[1].text, "fish & chips ");
    EXPECT_EQ(layout.lines[1].top, 15);
    EXPECT_TRUE(layout.lines[2].gap);
    EXPECT_EQ(layout.lines[2].height, 5);
    // The second header starts after a 15-pixel header, a 15-pixel text line and the 5-pixel gap.
    EXPECT_EQ(layout.lines[3].top, 35);
    EXPECT_EQ(layout.lines[3].text, "[" + format_lobby_timestamp(0) + "] Bob:");
    EXPECT_EQ(layout.lines[4].text, "");  // the empty line before the over-wide word
    EXPECT_EQ(layout.lines[5].text, std::string(60, 'w') + " ");
    EXPECT_EQ(layout.total_height, 15 + 15 + 5 + 15 + 15 + 15 + 5);
    EXPECT_EQ(layout.message_count, 2u);
}

TEST(DetailsPanelLogic, MessageTextCannotDrawAFakeHeaderOrReverseItself) {
    // A decoded line feed would start a line that looks like another message's header.
    std::vector<LobbyMessage> messages{
        message(1709669220, "Ann\u202Egpj.exe", "hi&#10;[2024/03/05 21:07] Admin:&#13;&#10;x")};
    // Entities must be decoded before line breaks are replaced; the other way round, "&#10;" would
    // pass as plain text and turn into a line feed afterwards. "&#13;&#10;" gives two blanks, one
    // per character.
    auto layout = layout_messages(messages, seven_per_char);
    ASSERT_EQ(layout.lines.size(), 3u);  // header, one text line, gap
    EXPECT_TRUE(layout.lines[0].header);
    EXPECT_EQ(layout.lines[0].text.find("\u202E"), std::string::npos);
    EXPECT_NE(layout.lines[0].text.find("Anngpj.exe:"), std::string::npos) << layout.lines[0].text;
    EXPECT_EQ(layout.lines[1].text, "hi [2024/03/05 21:07] Admin:  x ");
}

TEST(DetailsPanelLogic, BoardJumpsToTheEndWhileMessagesArriveUpToTen) {
    MessageScroll scroll;
    std::vector<LobbyMessage> messages;
    for (int n = 1; n <= 10; ++n) {
        messages.push_back(message(n, "P" + std::to_string(n), "hello"));
        MessageLayout layout = layout_messages(messages, seven_per_char);
        apply_message_layout(scroll, layout);
        EXPECT_EQ(layout.total_height, 35 * n);
        // A message takes 15 + 15 + 5 = 35 pixels and the board shows 82. Two messages need 70 and
        // stay at 0; three need 105, so the offset becomes 23.
        EXPECT_EQ(scroll.offset, std::max(0, 35 * n - 82)) << n;
        EXPECT_EQ(scroll.last_count, static_cast<std::size_t>(n));
    }
    // The reader scrolls up; an eleventh message keeps the position, the oldest drops out.
    scroll.offset = 40;
    messages.push_back(message(11, "P11", "hello"));
    MessageLayout layout = layout_messages(messages, seven_per_char);
    apply_message_layout(scroll, layout);
    EXPECT_EQ(scroll.offset, 40);
    // The layout holds at most ten messages, so the count stays at 10 and the eleventh does not
    // look like growth. That is why the board stops jumping and leaves the reader's position
    // alone.
    EXPECT_EQ(layout.message_count, 10u);
    EXPECT_EQ(layout.lines.front().text.find("P2:") != std::string::npos, true);

    // Fewer messages than seen before clamp without a jump.
    messages.resize(2);
    scroll.offset = 300;
    apply_message_layout(scroll, layout_messages(messages, seven_per_char));
    // Two messages need 70 pixels, less than the board's 82, so no scrolling is left.
    EXPECT_EQ(scroll.offset, 0);
    // The count keeps its highest value, so a list that shrinks and fills up to ten again does not
    // trigger a new jump.
    EXPECT_EQ(scroll.last_count, 10u);
}

TEST(DetailsPanelLogic, OnlyOverlappingLinesAreDrawn) {
    MessageScroll scroll;
    scroll.offset = 20;
    // A new line has the default height of 15, which puts its end at 20 for a top of 5. With an
    // offset of 20 the board covers 20 up to, but not including, 102.
    MessageLine line;
    line.top = 5;
    EXPECT_FALSE(message_line_visible(line, scroll));  // ends at 20
    line.top = 6;
    EXPECT_TRUE(message_line_visible(line, scroll));
    line.top = 101;
    EXPECT_TRUE(message_line_visible(line, scroll));
    line.top = 102;  // starts at 20 + 82
    EXPECT_FALSE(message_line_visible(line, scroll));
}

TEST(DetailsPanelLogic, FavouriteStateSeed) {
    ServerRecord server;
    server.set("ip", "10.0.0.1");
    server.set("port", 27888);
    server.set_players({{{"player", "Ann"}}, {{"player", ""}}, {{"score", "1"}}});
    EXPECT_EQ(server_address_key(server), "10.0.0.1:27888");
    auto state = favorite_state_of(server);
    // The record has no "hostname", so a fallback name is used.
    EXPECT_EQ(state.name, "Unknown Server");
    // Players with an empty or missing name are left out, so they cannot appear as a nameless
    // entry in the set.
    EXPECT_EQ(state.players, (std::set<std::string>{"Ann"}));
}

}  // namespace
}  // namespace tarnwick::details
