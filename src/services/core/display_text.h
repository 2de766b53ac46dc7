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

// The longest prefix of text within max_bytes that does not split a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// Lower-cases ASCII and the Latin-1 capitals (the query decodes replies as ISO 8859-1).
std::string lower_text(std::string_view text);

}  // namespace tarnwick
