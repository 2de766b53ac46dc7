/*
 * Turns raw lobby values into display text: post times into local time, and HTML character
 * references into the characters they stand for. decode_html_references copies plain stretches and
 * hands each '&' to decode_reference_at, which appends to the same output string and reports by
 * position whether it used anything. Names are looked up in the HTML_ENTITIES table, numbers are
 * mapped by numeric_reference_character. Both public functions catch everything and fall back to a
 * fixed or empty text.
 */
#include "services/lobby/lobby_text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include "services/lobby/html_entities.h"

#include "platform/platform.h"

namespace tarnwick {

namespace {

using platform::append_utf8;

// std::localtime shares one result between threads; this keeps our own calls apart.
std::mutex g_localtime_mutex;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
// Numeric references beyond this are out of range anyway; stop growing the number there.
constexpr char32_t NUMERIC_REFERENCE_CAP = 0x110000;

// How HTML reads numeric references to 0x80..0x9F: as the Windows-1252 characters (0 where
// that code page has none, and the number stands).
constexpr char32_t WINDOWS_1252_C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Compares ranges directly, so the locale has no say and the bytes of a multi-byte UTF-8 character
// end an entity name.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for anything that is not a digit of the base, which ends the number: "&#12a" stops at
// 12, "&#x12a" goes on.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const HtmlEntity* find_entity(std::string_view name) {
    const HtmlEntity* begin = HTML_ENTITIES;
    const HtmlEntity* end = HTML_ENTITIES + HTML_ENTITY_COUNT;
    // The binary search needs HTML_ENTITIES sorted by name in ascending byte order; an entry out
    // of place could be missed.
    const HtmlEntity* it = std::lower_bound(
        begin, end, name, [](const HtmlEntity& e, std::string_view n) { return e.name < n; });
    // lower_bound gives the first entry not below the name, which may be a different one, hence
    // the comparison.
    return it != end && it->name == name ? it : nullptr;
}

char32_t numeric_reference_character(char32_t number) {
    if (number == 0 || number > MAX_CODE_POINT || (number >= 0xD800 && number <= 0xDFFF))
        return REPLACEMENT_CHARACTER;
    // 0x80 picks index 0 and becomes 0x20AC; 0x81 finds a 0 there and stays 0x81.
    if (number >= 0x80 && number <= 0x9F && WINDOWS_1252_C1[number - 0x80] != 0)
        return WINDOWS_1252_C1[number - 0x80];
    return number;
}

// text[pos] is the '&'. Appends the decoded reference and returns the position after it, or
// returns pos when there is no reference there.
std::size_t decode_reference_at(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t i = pos + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits_start = i;
        char32_t number = 0;
        for (; i < text.size(); ++i) {
            const int d = digit_value(text[i], hex);
            if (d < 0) break;
            // With the cap the next step reaches at most 0x110000 * 16 + 15, which fits 32 bits.
            // Without it a long run of digits could wrap round to a valid character.
            number = std::min<char32_t>(number * (hex ? 16 : 10) + d, NUMERIC_REFERENCE_CAP);
        }
        // "&#;" and "&#x" have no digits: nothing was appended, so the caller can keep the text as
        // it is.
        if (i == digits_start) return pos;
        if (i < text.size() && text[i] == ';') ++i;
        append_utf8(out, numeric_reference_character(number));
        return i;
    }

    std::size_t end = i;
    while (end < text.size() && is_ascii_alnum(text[end])) ++end;
    const std::string_view name = text.substr(i, end - i);
    if (name.empty()) return pos;
    if (end < text.size() && text[end] == ';') {
        if (const HtmlEntity* entity = find_entity(name)) {
            out += entity->value;
            return end + 1;
        }
    }
    // The old names stand without a semicolon too, the longest one that fits winning
    // ("&notit" is "¬it").
    for (std::size_t length = name.size(); length >= 2; --length) {
        const HtmlEntity* entity = find_entity(name.substr(0, length));
        if (entity && entity->legacy) {
            out += entity->value;
            // Consumes only the matched part. What follows is copied as plain text, so "&notit;"
            // becomes "¬it;".
            return i + length;
        }
    }
    return pos;
}

}  // namespace

std::string format_lobby_timestamp(std::optional<std::int64_t> unix_seconds) {
    try {
        if (!unix_seconds) return std::string(UNKNOWN_LOBBY_TIMESTAMP);
        // Matters where time_t is narrower than 64 bits: the cast below would turn the number into
        // another date.
        if (*unix_seconds > std::numeric_limits<std::time_t>::max() ||
            *unix_seconds < std::numeric_limits<std::time_t>::min())
            return std::string(UNKNOWN_LOBBY_TIMESTAMP);
        const std::time_t time = static_cast<std::time_t>(*unix_seconds);
        std::tm local{};
        {
            std::lock_guard lock(g_localtime_mutex);
            const std::tm* result = std::localtime(&time);
            if (!result) return std::string(UNKNOWN_LOBBY_TIMESTAMP);
            // The copy is made while the lock is held, because the next localtime call overwrites
            // the shared result.
            local = *result;
        }
        char buffer[64];
        const std::size_t length =
            std::strftime(buffer, sizeof buffer, LOBBY_TIMESTAMP_FORMAT, &local);
        // strftime returns 0 when the text does not fit, and the buffer contents are then
        // unspecified.
        if (length == 0) return std::string(UNKNOWN_LOBBY_TIMESTAMP);
        return std::string(buffer, length);
    } catch (...) {
        return std::string(UNKNOWN_LOBBY_TIMESTAMP);
    }
}

// A single pass: decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_html_references(std::string_view text) {
    std::string out;
    try {
        out.reserve(text.size());
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t amp = text.find('&', pos);
            if (amp == std::string_view::npos) {
                out.append(text.substr(pos));
                break;
            }
            out.append(text.substr(pos, amp - pos));
            const std::size_t next = decode_reference_at(text, amp, out);
            if (next == amp) {
                out += '&';
                // Steps past the '&' itself, so the loop moves on even when no reference was
                // found.
                pos = amp + 1;
            } else {
                pos = next;
            }
        }
    } catch (...) {
        // A failure part way gives an empty text, not the half that was decoded.
        return std::string(text.substr(0, 0));
    }
    return out;
}

}  // namespace tarnwick
