#include "platform/reg_file.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

// Wine writes characters outside ASCII as UTF-16 code units (\xHHHH); pairs them up again.
// The control character of a one-letter escape (\a \b \e \f \n \r \t \v); null for others.
const char32_t* control_escape(char letter) {
    static constexpr std::pair<char, char32_t> ESCAPES[] = {
        {'a', '\a'}, {'b', '\b'}, {'e', 0x1B}, {'f', '\f'},
        {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'},
    };
    for (const auto& [name, control] : ESCAPES)
        if (name == letter) return &control;
    return nullptr;
}

// Wine writes characters outside ASCII as UTF-16 code units (\xHHHH); pairs them up again.
class Utf16Sink {
  public:
    explicit Utf16Sink(std::string& out) : out_(out) {}
    void unit(char32_t u) {
        if (u >= 0xDC00 && u <= 0xDFFF && high_) {
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            append_utf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        // A high half still waiting at this point has no partner, so it is written as the
        // replacement character U+FFFD ahead of the new unit.
        flush();
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out_, 0xFFFD);
        } else {
            append_utf8(out_, u);
        }
    }
    void byte(char b) {
        flush();
        out_ += b;
    }
    void flush() {
        if (high_) append_utf8(out_, 0xFFFD);
        high_ = 0;
    }

  private:
    std::string& out_;
    // High surrogate waiting for its low half; 0 means none, as 0 is not a surrogate.
    char32_t high_ = 0;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes text from pos up to the unescaped terminator; pos ends past it. None when the line ends
// first.
std::optional<std::string> decode_until(std::string_view line, std::size_t& pos, char terminator) {
    std::string out;
    Utf16Sink sink(out);
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == terminator) {
            sink.flush();
            return out;
        }
        if (c != '\\') {
            sink.byte(c);
            continue;
        }
        if (pos >= line.size()) return std::nullopt;
        char e = line[pos++];
        if (const char32_t* control = control_escape(e)) {
            sink.unit(*control);
            continue;
        }
        switch (e) {
            case 'x': {
                char32_t value = 0;
                int digits = 0;
                while (digits < 4 && pos < line.size() && hex_digit(line[pos]) >= 0) {
                    value = value * 16 + static_cast<char32_t>(hex_digit(line[pos++]));
                    ++digits;
                }
                if (digits == 0)
                    sink.byte('x');
                else
                    sink.unit(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    char32_t value = static_cast<char32_t>(e - '0');
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits)
                        value = value * 8 + static_cast<char32_t>(line[pos++] - '0');
                    sink.unit(value);
                } else {
                    sink.byte(e);  // \\, \", \[, \] and anything else stand for themselves
                }
        }
    }
    return std::nullopt;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The string value of a line "name"=... when it is REG_SZ or REG_EXPAND_SZ.
std::optional<std::string> string_data(std::string_view line, std::size_t pos) {
    // pos is just past the equals sign. Data in another form, such as dword: or hex:, matches
    // neither prefix and gives none.
    if (line.substr(pos, 1) == "\"") {
        ++pos;
        return decode_until(line, pos, '"');
    }
    constexpr std::string_view EXPAND_PREFIX = "str(2):\"";
    if (line.substr(pos, EXPAND_PREFIX.size()) == EXPAND_PREFIX) {
        pos += EXPAND_PREFIX.size();
        return decode_until(line, pos, '"');
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> find_reg_file_string(std::string_view text, std::string_view key_path,
                                                std::string_view value_name) {
    bool in_key = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which stops the
        // loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        if (line[0] == '[') {
            std::size_t pos = 1;
            std::optional<std::string> name = decode_until(line, pos, ']');
            // Backslashes are doubled in the file, so the decoded name is compared and key_path
            // has single ones. Whatever follows the bracket is ignored. A header that is not
            // closed clears in_key, so its values are not taken for those of the key before it.
            in_key = name && equal_ignoring_case(*name, key_path);
            continue;
        }
        if (!in_key) continue;

        std::size_t pos = 0;
        std::optional<std::string> name;
        if (line[0] == '@') {
            // The @ line holds the key's default value, which callers ask for with an empty
            // value_name.
            name = std::string();
            pos = 1;
        } else if (line[0] == '"') {
            pos = 1;
            name = decode_until(line, pos, '"');
        }
        // Lines that start with neither mark, such as the indented continuation of long hex data,
        // have no name and are skipped here.
        if (!name || line.substr(pos, 1) != "=" || !equal_ignoring_case(*name, value_name))
            continue;
        // The first line with the right name ends the search, even when its data is not a string.
        // In the cut below, "ab\0cd" has size 5 and its NUL at 2, so 2 characters stay; without a
        // NUL, find gives npos and min keeps the full size.
        std::optional<std::string> data = string_data(line, pos + 1);
        // A string ends at its first NUL, as Windows hands it out.
        if (data) data->resize(std::min(data->size(), data->find('\0')));
        return data;
    }
    return std::nullopt;
}

}  // namespace tarnwick::platform
