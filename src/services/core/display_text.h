#pragma once
// Text from outside (server replies, lobby answers) made safe to draw in one row.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// text on one line: line breaks, tabs and other white-space controls become a space; other
// control characters, direction overrides, embeddings, isolates and marks are left out; bytes
// that are not valid UTF-8 become U+FFFD. Such characters let a name draw fake rows or show
// "exe.live" for "evil.exe".
std::string single_line_text(std::string_view text);

// Bounds for outside text where it is shown. A status line, a list row, a tooltip: one line.
inline constexpr std::size_t DISPLAY_LINE_MAX_CHARS = 256;
// A message box: a few lines.
inline constexpr std::size_t DISPLAY_BOX_MAX_LINES = 8;
// One entry of a log: one line, longer than a row.
inline constexpr std::size_t DISPLAY_LOG_MAX_CHARS = 1000;
inline constexpr std::string_view DISPLAY_CUT_MARK = "...";

// Outside text as one shown line: single_line_text, at most max_chars characters, ending with
// "..." when cut. Reads no further than it needs, so a huge text costs little.
std::string display_line(std::string_view text, std::size_t max_chars = DISPLAY_LINE_MAX_CHARS);

// Outside text for a message box: its line breaks kept, each line as display_line, at most
// max_lines lines, then a line "..." when there were more.
std::string display_box(std::string_view text, std::size_t max_lines = DISPLAY_BOX_MAX_LINES,
                        std::size_t max_line_chars = DISPLAY_LINE_MAX_CHARS);

// Strict UTF-8 (as JSON writers want it): no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Length of the strict UTF-8 sequence starting at text[i]; 0 when the byte there starts none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The longest prefix of text within max_bytes that does not split a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// Lower-cases ASCII and the Latin-1 capitals (the query decodes replies as ISO 8859-1).
std::string lower_text(std::string_view text);

}  // namespace tarnwick
