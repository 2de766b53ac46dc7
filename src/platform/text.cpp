// UTF-8 <-> wchar_t by hand, so the result never depends on the C locale. wchar_t holds UTF-16
// on Windows and UTF-32 elsewhere; undecodable input becomes U+FFFD instead of failing.
#include <cstdint>
#include <type_traits>

#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr bool WIDE_IS_UTF16 = sizeof(wchar_t) == 2;

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one code point starting at text[i]; advances i past it.
char32_t decode_utf8(const std::string& text, std::size_t& i) {
    // i must be below text.size(). Each path moves it on by at least one byte, so a loop over the
    // text ends.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        // The smallest code point that needs this length. The check after the loop uses it to turn
        // down overlong forms such as C0 80, which would otherwise decode to 0.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte without a lead, or F8 and above: one byte is used up for one
        // replacement.
        ++i;
        return REPLACEMENT;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            // A truncated sequence: drop the bytes read so far, resume at the offending byte.
            i = k;
            return REPLACEMENT;
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    i = k;
    // The whole sequence is consumed by now, so a well-formed but forbidden one, such as ED A0 80
    // (U+D800), gives a single replacement.
    if (value < minimum || value > 0x10FFFF || is_surrogate(value)) return REPLACEMENT;
    return value;
}

}  // namespace

// c must be a valid code point; narrow() replaces surrogates and values above U+10FFFF before
// calling. U+00E9 takes the second branch: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::wstring widen(const std::string& utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = decode_utf8(utf8, i);
        if (WIDE_IS_UTF16 && c >= 0x10000) {
            // U+1F600 minus 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::string narrow(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
        // A high half joins only with a low half right after it. Otherwise c stays a surrogate and
        // becomes U+FFFD below, while the next unit is decoded on its own.
        if (WIDE_IS_UTF16 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            auto low =
                static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (is_surrogate(c) || c > 0x10FFFF) c = REPLACEMENT;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace tarnwick::platform
