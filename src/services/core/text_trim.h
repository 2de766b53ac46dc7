#pragma once
// Trimming of UTF-8 text at every character that counts as white space, not only ASCII blanks:
// server replies and downloaded lists carry no-break spaces and the like.
#include <string_view>

namespace tarnwick {

// True for the code points treated as white space (ASCII blanks and separators, NEL, no-break
// space, the Unicode space separators, line and paragraph separators).
bool is_unicode_space(char32_t code_point);

// text without white space at either end. Bytes that are not valid UTF-8 are not white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tarnwick
