#include "services/core/text_trim.h"

#include <cstddef>

namespace tarnwick {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

unsigned char byte_at(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Length of the white-space character starting at pos, or 0 when there is none.
std::size_t space_at_front(std::string_view text, std::size_t pos) {
    unsigned char b0 = byte_at(text, pos);
    if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
    std::size_t length = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || pos + length > text.size()) return 0;  // no 4-byte code point is a space
    char32_t c = length == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char b = byte_at(text, pos + i);
        if (!is_continuation(b)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return is_unicode_space(c) ? length : 0;
}

// Length of the white-space character ending just before end, or 0 when there is none.
std::size_t space_at_back(std::string_view text, std::size_t end) {
    std::size_t start = end;
    // Step back over at most two continuation bytes to the lead byte.
    for (int i = 0; i < 3 && start > 0; ++i) {
        --start;
        if (!is_continuation(byte_at(text, start))) break;
    }
    std::size_t length = space_at_front(text, start);
    return start + length == end ? length : 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t n = space_at_front(text.substr(0, end), begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        std::size_t n = space_at_back(text.substr(0, end), end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

}  // namespace tarnwick
