#include "services/core/display_text.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "services/core/text_trim.h"

namespace tarnwick {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one UTF-8 character at pos; returns its length, or 0 for an invalid sequence.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Indexed by length, the least value that needs so many bytes. C0 80 decodes to 0, below 0x80,
    // so this overlong form is refused; surrogates and values past 0x10FFFF are too.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return length;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Characters that change the order or direction of what follows, or join/hide nothing useful.
bool is_format_character(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// Decodes the character at pos and appends what a single line shows of it (nothing, a space,
// the character or U+FFFD). Returns the bytes read.
std::size_t append_shown(std::string& out, std::string_view text, std::size_t pos) {
    char32_t c = 0;
    const std::size_t length = decode_at(text, pos, c);
    if (length == 0) {
        platform::append_utf8(out, REPLACEMENT_CHARACTER);
        return 1;
    }
    if (is_control(c) || c == 0x2028 || c == 0x2029) {
        if (is_unicode_space(c)) out += ' ';
    } else if (!is_format_character(c)) {
        out.append(text.substr(pos, length));
    }
    return length;
}

bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string single_line_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) pos += append_shown(out, text, pos);
    return out;
}

std::string display_line(std::string_view text, std::size_t max_chars) {
    std::string out;
    const std::size_t mark = DISPLAY_CUT_MARK.size();
    // Where the text is cut when it runs over: room for the mark within max_chars.
    std::size_t keep = 0;
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t before = out.size();
        pos += append_shown(out, text, pos);
        if (out.size() == before) continue;
        if (chars + mark == max_chars) keep = before;
        if (++chars > max_chars) {
            out.resize(max_chars >= mark ? keep : 0);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += DISPLAY_CUT_MARK.substr(0, std::min(mark, max_chars));
            return out;
        }
    }
    return out;
}

std::string display_box(std::string_view text, std::size_t max_lines, std::size_t max_line_chars) {
    std::string out;
    std::size_t lines = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // The end of this line: the next line break (CR LF counts once).
        std::size_t end = pos;
        std::size_t next = text.size() + 1;
        while (end < text.size()) {
            char32_t c = 0;
            const std::size_t length = decode_at(text, end, c);
            if (length != 0 && is_line_break(c)) {
                next = end + length;
                if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
                break;
            }
            end += length == 0 ? 1 : length;
        }
        if (lines == max_lines) {
            if (lines > 0) out += '\n';
            out += DISPLAY_CUT_MARK;
            return out;
        }
        if (lines > 0) out += '\n';
        out += display_line(text.substr(pos, end - pos), max_line_chars);
        ++lines;
        pos = next;
    }
    return out;
}

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut lies inside a
    // character: "a" C3 A9 with max_bytes 2 steps back to 1 and gives "a".
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string lower_text(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(std::tolower(c));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE except U+00D7 (multiplication sign) have lower-case forms 0x20 up.
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 0x20);
            // Steps over the second byte too, as the pair is one character. C3 89 becomes C3 A9,
            // so the length in bytes never changes.
            ++i;
        }
    }
    return out;
}

}  // namespace tarnwick
