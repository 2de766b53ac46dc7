#include "services/settings/player_profile.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "services/core/file_util.h"
#include "services/core/log.h"

#include "platform/platform.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NAME_KEY = "PlayerName";
constexpr std::string_view BACKUP_SUFFIX = ".bak";
constexpr std::string_view PROFILE_EXTENSION = ".gdb";
// Bytes taken from S when the name has no terminator.
constexpr std::size_t MAX_UNTERMINATED_NAME_BYTES = 64;
// Bytes read at each nearby offset when the field itself gives nothing.
constexpr std::size_t SHIFTED_NAME_BYTES = 32;
constexpr std::array<long, 4> NAME_SHIFTS = {-4, -2, 2, 4};
constexpr char32_t REPLACEMENT = 0xFFFD;

struct Field {
    std::size_t k = 0;  // "PlayerName"
    std::size_t e = 0;  // end of the key
    std::size_t s = 0;  // start of the name
};

// Finds K, E and S; on failure says which one is missing.
std::optional<Field> locate_field(std::string_view data, std::string& missing) {
    Field field;
    field.k = data.find(NAME_KEY);
    if (field.k == std::string_view::npos) {
        missing = "key";
        return std::nullopt;
    }
    field.e = data.find('\0', field.k + NAME_KEY.size());
    if (field.e == std::string_view::npos) {
        missing = "end";
        return std::nullopt;
    }
    field.s = field.e + (4 - (field.e - field.k) % 4) % 4;
    return field;
}

// The terminator: the first zero code unit at an even distance from S. A zero byte pair that
// straddles two characters (one ending in 00 followed by one starting with 00, as in "A一") is
// part of the name, not its end; taking it as the end would cut the name short and leave stray
// bytes of the old field in the file on the next rename.
std::optional<std::size_t> find_terminator(std::string_view data, std::size_t s) {
    for (std::size_t j = s; j + 1 < data.size(); j += 2)
        if (data[j] == '\0' && data[j + 1] == '\0') return j;
    return std::nullopt;
}

std::uint16_t unit_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
}

// UTF-16LE to code points. Units that do not decode (lone surrogates, a final odd byte) are
// dropped, or become U+FFFD when replace is set.
std::u32string decode_utf16le(std::string_view bytes, bool replace) {
    std::u32string out;
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        std::uint16_t unit = unit_at(bytes, i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
            std::uint16_t low = unit_at(bytes, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (replace) out += REPLACEMENT;
            continue;
        }
        out += static_cast<char32_t>(unit);
    }
    if (i < bytes.size() && replace) out += REPLACEMENT;
    return out;
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_format_character(char32_t c) {
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
           c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

// Visible characters and the plain space: no controls, other separators, format or private-use
// characters, or noncharacters.
bool is_printable(char32_t c) {
    if (c == 0x20) return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (is_space(c) || is_format_character(c)) return false;
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return false;
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
    return true;
}

// Removes U+0000 and trims white space at both ends.
std::u32string clean(std::u32string text) {
    std::erase(text, U'\0');
    auto begin = std::find_if_not(text.begin(), text.end(), is_space);
    auto end = std::find_if_not(text.rbegin(), std::u32string::reverse_iterator(begin), is_space);
    return std::u32string(begin, end.base());
}

std::string to_utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) platform::append_utf8(out, c);
    return out;
}

// Strict UTF-8 to UTF-16LE bytes; none for malformed text or a U+0000, which would end the name
// early in the file.
std::optional<std::string> utf8_to_utf16le(std::string_view text) {
    std::string out;
    auto put = [&out](std::uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t length = b0 < 0x80                  ? 1
                             : b0 >= 0xC2 && b0 <= 0xDF ? 2
                             : b0 >= 0xE0 && b0 <= 0xEF ? 3
                             : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                        : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        std::uint32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (b & 0x3F);
        }
        static constexpr std::uint32_t MIN_FOR_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < MIN_FOR_LENGTH[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0)
            return std::nullopt;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
        i += length;
    }
    return out;
}

std::uint32_t read_u32(const std::string& bytes, std::size_t i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
    return v;
}

void write_u32(std::string& bytes, std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

bool ends_with_gdb(const std::string& name) {
    if (name.size() < PROFILE_EXTENSION.size()) return false;
    std::string tail = name.substr(name.size() - PROFILE_EXTENSION.size());
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == PROFILE_EXTENSION;
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

PlayerProfile::PlayerProfile(fs::path data_path, std::string profile_file_name)
    : data_path_(std::move(data_path)), plain_name_(is_plain_file_name(profile_file_name)) {
    profile_file_ = data_path_ / PROFILES_FOLDER / profile_file_name;
}

std::vector<std::string> PlayerProfile::find_profiles(const fs::path& data_path) {
    std::vector<std::string> names;
    try {
        std::error_code ec;
        fs::directory_iterator it(data_path / PROFILES_FOLDER, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_error;
            if (it->is_directory(type_error)) continue;
            std::string name = it->path().filename().string();
            if (ends_with_gdb(name)) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
    } catch (const std::exception& e) {
        log_line(std::string("Error listing profiles: ") + e.what());
    }
    return names;
}

std::optional<std::string> PlayerProfile::read_player_name_from_bytes(std::string_view data,
                                                                      const LogSink& log) {
    auto say = [&log](std::string_view text) { log ? log(text) : log_line(text); };
    std::string missing;
    auto field = locate_field(data, missing);
    if (!field) {
        say(missing == "key" ? "Error: 'PlayerName' not found in profile file."
                             : "Error: Invalid profile file format (end of key not found).");
        return std::nullopt;
    }
    const std::size_t s = field->s;
    const std::size_t start = std::min(s, data.size());
    std::size_t end;
    if (auto t = find_terminator(data, s)) {
        end = *t;
    } else {
        say(R"(Warning: Terminator \x00\x00 not found, using max length.)");
        end = std::min(data.size(), start + MAX_UNTERMINATED_NAME_BYTES);
    }
    if ((end - start) % 2 == 1 && end < data.size()) ++end;

    const std::u32string plain = clean(decode_utf16le(data.substr(start, end - start), false));
    if (!plain.empty()) return to_utf8(plain);

    for (std::size_t extra = 1; extra <= 2; ++extra) {
        if (end + extra > data.size()) break;
        std::u32string longer =
            clean(decode_utf16le(data.substr(start, end + extra - start), false));
        if (longer.size() > plain.size()) return to_utf8(longer);
    }

    std::u32string replaced = clean(decode_utf16le(data.substr(start, end - start), true));
    if (!replaced.empty()) {
        say("Player name decoded with replacement characters.");
        return to_utf8(replaced);
    }

    for (long shift : NAME_SHIFTS) {
        long from = static_cast<long>(s) + shift;
        if (from < 0 || static_cast<std::size_t>(from) >= data.size()) continue;
        std::string_view chunk = data.substr(static_cast<std::size_t>(from), SHIFTED_NAME_BYTES);
        chunk = chunk.substr(0, chunk.size() & ~std::size_t{1});
        std::u32string nearby = clean(decode_utf16le(chunk, false));
        if (nearby.size() >= 2 && std::all_of(nearby.begin(), nearby.end(), is_printable))
            return to_utf8(nearby);
    }

    say("Could not decode player name with any method.");
    return std::nullopt;
}

PlayerProfile::RenameResult PlayerProfile::replace_player_name_in_bytes(std::string_view data,
                                                                        std::string_view new_name) {
    RenameResult result;
    if (new_name.empty()) {
        result.error = "the new name is empty";
        return result;
    }
    auto encoded = utf8_to_utf16le(new_name);
    if (!encoded) {
        result.error = "the new name is not valid text";
        return result;
    }
    std::string missing;
    auto field = locate_field(data, missing);
    if (!field) {
        result.error = missing == "key" ? "'PlayerName' not found in profile file"
                                        : "end of the 'PlayerName' key not found";
        return result;
    }
    auto t = find_terminator(data, field->s);
    if (!t) {
        result.error = "end of the player name not found";
        return result;
    }
    const std::size_t old_length = data.size();
    const std::size_t p = (*t + 2 + 3) / 4 * 4;  // end of the old field and its padding

    const std::size_t encoded_length = encoded->size();
    std::string new_field = std::move(*encoded);
    new_field.append(2, '\0');
    while ((field->s + new_field.size()) % 4 != 0) new_field += '\0';

    std::string out;
    out.reserve(field->s + new_field.size() + (old_length - std::min(p, old_length)));
    out.append(data.substr(0, field->s));
    out += new_field;
    if (p < old_length) out.append(data.substr(p));

    const std::int64_t shift =
        static_cast<std::int64_t>(out.size()) - static_cast<std::int64_t>(old_length);
    if (shift != 0) {
        // The key and the new field are text, not offsets, however much their bytes look like
        // one ("me\0\0", a last character before the terminator): a word overlapping them is
        // never touched. The word that starts 4 bytes before the end is left alone too.
        const std::size_t text_begin = field->k;
        const std::size_t text_end = field->s + new_field.size();
        for (std::size_t i = 0; i + 4 < out.size(); i += 4) {
            if (i + 4 > text_begin && i < text_end) continue;
            std::uint32_t v = read_u32(out, i);
            if (v >= p && v < old_length)
                write_u32(out, i, static_cast<std::uint32_t>(static_cast<std::int64_t>(v) + shift));
        }
    }
    // A reader must find the new name where it was written. It would not when a corrected word
    // before the key spells an earlier "PlayerName", or when the key has no zero byte of its own
    // (S = E) and the new name's first byte takes the place of the key's end.
    std::string ignored;
    auto again = locate_field(out, ignored);
    if (!again || again->k != field->k || again->s != field->s ||
        find_terminator(out, field->s) != field->s + encoded_length) {
        result.error = "the 'PlayerName' field would not be found again after the rename";
        return result;
    }
    result.bytes = std::move(out);
    result.shift = shift;
    return result;
}

std::optional<std::string> PlayerProfile::get_player_name() const {
    try {
        std::error_code ec;
        if (!plain_name_ || !fs::exists(profile_file_, ec)) {
            log_line("Warning: Profile file not found at " + profile_file_.string());
            return std::nullopt;
        }
        auto data = read_file(profile_file_, MAX_PROFILE_BYTES);
        if (!data) {
            log_line("Error: Could not read profile file " + profile_file_.string());
            return std::nullopt;
        }
        return read_player_name_from_bytes(*data);
    } catch (const std::exception& e) {
        log_line(std::string("Error reading player name: ") + e.what());
        return std::nullopt;
    }
}

OpResult PlayerProfile::set_player_name(std::string_view new_name) const {
    try {
        std::error_code ec;
        if (!plain_name_ || !fs::exists(profile_file_, ec))
            return {false, "Profile file not found."};
        if (new_name.empty()) return {false, "New name cannot be empty."};
        if (!utf8_to_utf16le(new_name))
            return {false, "New name contains characters that cannot be stored."};

        // The backup is written whole and carries the profile's time stamp and permissions.
        fs::path backup = profile_file_;
        backup += BACKUP_SUFFIX;
        auto data = read_file(profile_file_, MAX_PROFILE_BYTES);
        if (!data) return {false, "Failed to create backup: cannot read " + profile_file_.string()};
        auto stamp = fs::last_write_time(profile_file_, ec);
        if (ec) return {false, "Failed to create backup: " + ec.message()};
        auto permissions = fs::status(profile_file_, ec).permissions();
        FileResult written = write_file_atomically(backup, *data);
        if (!written.ok) return {false, "Failed to create backup: " + written.error};
        fs::last_write_time(backup, stamp, ec);
        if (ec) return {false, "Failed to create backup: " + ec.message()};
        if (permissions != fs::perms::unknown) fs::permissions(backup, permissions, ec);

        RenameResult renamed = replace_player_name_in_bytes(*data, new_name);
        if (!renamed.bytes) return {false, "Error constructing new data: " + renamed.error};

        // Replaced in one step: on failure the profile is still the old file, so there is
        // nothing to restore from the backup.
        written = write_file_atomically(profile_file_, *renamed.bytes);
        if (!written.ok) return {false, "Failed to write to profile: " + written.error};
        if (permissions != fs::perms::unknown) fs::permissions(profile_file_, permissions, ec);
        return {true, "Player name updated successfully."};
    } catch (const std::exception& e) {
        return {false, std::string("Failed to write to profile: ") + e.what()};
    }
}

}  // namespace tarnwick
