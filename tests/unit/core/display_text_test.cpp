// Outside text brought to one line a row can hold.
#include "services/core/display_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "services/core/log.h"
#include "services/discovery/gamespy2.h"

namespace tarnwick {
namespace {

// Each break character gives its own space, with no merging, so a carriage return plus line feed
// leaves two. Other controls vanish alone: an escape sequence loses its ESC byte and "[31m" stays
// as plain text. Bad UTF-8 gets one U+FFFD per byte, five for the five bytes of the last row.
TEST(DisplayText, OneLineWithoutControlOrDirectionCharacters) {
    const struct {
        const char* name;
        // A std::string, because one row holds a zero byte and has to give its length, ten bytes.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "My Server", "My Server"},
        {"line_breaks_become_spaces", "Fake\nRow\r\nHere\tx", "Fake Row  Here x"},
        {"unicode_line_separators", "a\u2028b\u2029c\u0085d", "a b c d"},
        {"other_controls_dropped", std::string("a\0b\x1b[31mc\x7f", 10) + "\u0090d", "ab[31mcd"},
        {"right_to_left_override", "evil\u202Eexe.txt", "evilexe.txt"},
        {"embeddings_isolates_marks",
         "\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h\u200Ei\u200Fj\u061Ck\uFEFF",
         "abcdefghijk"},
        {"ordinary_non_ascii_kept", "Jürgen — 日本 \u05E9\u05DC\u05D5\u05DD",
         "Jürgen — 日本 \u05E9\u05DC\u05D5\u05DD"},
        {"invalid_utf8_replaced",
         "a\xff"
         "b\xc3",
         "a\uFFFDb\uFFFD"},
        {"overlong_and_surrogates_replaced", "\xc0\xaf\xed\xa0\x80",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_line_text(c.in), c.out) << c.name;
}

// The limit counts bytes. In "ab" plus a two-byte letter, a limit of 3 falls inside that letter,
// so the cut moves back to 2.
TEST(DisplayText, CutNeverSplitsACharacter) {
    EXPECT_EQ(cut_utf8("abc", 5), "abc");
    EXPECT_EQ(cut_utf8("ab\u00e9", 3), "ab");
    EXPECT_EQ(cut_utf8("\u65e5\u672c", 4), "\u65e5");
    EXPECT_EQ(cut_utf8("\u65e5\u672c", 6), "\u65e5\u672c");
}

// The limit counts characters after cleaning and includes the three dots: eleven letters at a
// limit of 10 become seven plus the mark. Spaces left at the cut are dropped before the mark is
// added.
TEST(DisplayText, ShownLineIsBoundedWithAMark) {
    const std::string long_text(400000, 'x');
    const struct {
        const char* name;
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"short_kept", "Banned.", 10, "Banned."},
        {"exactly_max_kept", "abcdefghij", 10, "abcdefghij"},
        {"over_max_cut", "abcdefghijk", 10, "abcdefg..."},
        {"counts_characters_not_bytes", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5,
         "\u00e9\u00e9..."},
        {"removed_characters_not_counted", "a\u202Eb\u202Ec", 3, "abc"},
        {"forged_second_line", "Banned\n\u202Egpj.exe", 40, "Banned gpj.exe"},
        {"no_space_before_mark", "abc    defgh", 8, "abc..."},
        {"huge_text", long_text, DISPLAY_LINE_MAX_CHARS,
         std::string(DISPLAY_LINE_MAX_CHARS - 3, 'x') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(display_line(c.in, c.max), c.out) << c.name;
    EXPECT_EQ(display_line(long_text).size(), DISPLAY_LINE_MAX_CHARS);
}

// Here a carriage return with its line feed is one break, unlike in single_line_text. The mark
// line comes on top of the allowed lines: five lines with room for three give three and "...".
TEST(DisplayText, BoxKeepsAFewBoundedLines) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"lines_kept", "Failed.\nError: no", "Failed.\nError: no"},
        {"cr_lf_is_one_break", "a\r\nb\rc", "a\nb\nc"},
        {"each_line_cleaned_and_cut", "ok\n\x1b[2J\u202Eabcdefghijklmnop", "ok\n[2Jabcd..."},
        {"more_lines_than_room", "1\n2\n3\n4\n5", "1\n2\n3\n..."},
        {"exactly_room", "1\n2\n3", "1\n2\n3"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_box(c.in, 3, 10), c.out) << c.name;
    // Four megabytes of rows: the box gets its few lines only.
    std::string rows;
    while (rows.size() < 4u * 1024 * 1024) rows += "FAKE ROW with some words in it\n";
    const std::string box = display_box(rows);
    // The kept lines have one break fewer than their number between them; the break before the
    // mark line makes the counts equal.
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), static_cast<long>(DISPLAY_BOX_MAX_LINES));
    EXPECT_LT(box.size(), DISPLAY_BOX_MAX_LINES * (DISPLAY_LINE_MAX_CHARS + 1) + 4);
}

TEST(DisplayText, ALogCallWritesOneLine) {
    testing::internal::CaptureStdout();
    log_line("Lobby connection error: banned\n[12:00:00] Lobby connection successful.\u202E");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lobby connection error: banned [12:00:00] Lobby connection successful.\n");
}

// latin1_to_utf8 has to run first: it turns the byte 0x85 into U+0085, which the cleaning then
// replaces with a space. The literal is split there because the B of "Bob" would otherwise extend
// the hex escape.
TEST(DisplayText, ServerRepliesArriveOnOneLine) {
    // Bytes are Latin-1: a line feed, a tab and NEL (0x85) inside the names.
    auto record = parse_gamespy2_response(latin1_to_utf8(
        "\\hostname\\Real\nServer Info: fake\\mapname\\Do\tcks\\numplayers\\1\\maxplayers\\8"
        "\\player_0\\Ann\x85"
        "Bob\\score_0\\1\\sv_note\\line\rbreak"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_text("hostname"), "Real Server Info: fake");
    EXPECT_EQ(record->get_text("mapname"), "Do cks");
    EXPECT_EQ(record->players().at(0).at("player"), "Ann Bob");
    EXPECT_EQ(record->get_text("sv_note"), "line break");
}

}  // namespace
}  // namespace tarnwick
