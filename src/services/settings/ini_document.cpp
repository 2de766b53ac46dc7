#include "services/settings/ini_document.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/platform.h"
#include "services/core/display_text.h"

namespace tarnwick {

namespace {

using platform::append_utf8;
using platform::CODE_PAGE_UTF8;

// A hand-edited file full of junk should not flood the log.
constexpr std::size_t MAX_WARNINGS = 20;

constexpr std::string_view BLANKS = " \t\f\v";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool is_blank(char c) {
    return BLANKS.find(c) != std::string_view::npos;
}

// The result is a view into the caller's storage, so that storage must outlive it. Text made up
// only of blanks gives an empty view.
std::string_view trim(std::string_view text) {
    std::size_t begin = text.find_first_not_of(BLANKS);
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(BLANKS);
    return text.substr(begin, end - begin + 1);
}

// Windows-1252 for 0x80..0x9F; the five unused codes map to the C1 controls, as Windows does.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string cp1252_to_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            append_utf8(out, CP1252_HIGH[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One line's text. UTF-8 comes first: this program wrote UTF-8 before it wrote the system's code
// page, and text in a single-byte code page is almost never valid UTF-8 by chance.
std::string decode_line(std::string_view raw, unsigned code_page, bool* as_windows_1252 = nullptr) {
    if (is_valid_utf8(raw)) return std::string(raw);
    // With UTF-8 as the code page there is nothing more to try, since the bytes have just failed
    // that test.
    if (code_page != CODE_PAGE_UTF8) {
        if (auto text = platform::code_page_to_utf8(raw, code_page)) return std::move(*text);
    }
    // The flag is only ever raised here, so the caller has to start it at false.
    if (as_windows_1252) *as_windows_1252 = true;
    return cp1252_to_utf8(raw);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tells whether a value written bare would come back different. The parser would trim outer
// blanks, split at a line break, strip a surrounding pair of quotes, or decode invalid UTF-8
// through a code page. A lone quote, or one at a single end, needs no quoting because
// decode_ini_value() strips only a pair.
bool needs_quoting(std::string_view value) {
    if (value.empty()) return false;
    if (value.find_first_of("\r\n") != std::string_view::npos) return true;
    if (is_blank(value.front()) || is_blank(value.back())) return true;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return true;
    return !is_valid_utf8(value);
}

// The content between the quotes of a quoted value; none when it is not a valid escape sequence.
std::optional<std::string> unescape(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // encode_ini_value() escapes inner quotes, so a bare one means the text was not written by
        // it. A value such as "a" or "b", with both pairs of quotes, is thus kept literally.
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= inner.size()) return std::nullopt;
        switch (inner[i]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                // i stands on the x here, and both digits after it must lie inside the text.
                if (i + 2 >= inner.size()) return std::nullopt;
                int high = hex_value(inner[i + 1]), low = hex_value(inner[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                // For \xE9 the digits are 14 and 9, giving 14 * 16 + 9 = 233, the byte 0xE9.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                // One unknown escape rejects the whole value, so a hand-written "C:\Program Files"
                // keeps its quotes and backslash instead of losing characters.
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Lowercases ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string ini_key(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Undone by decode_ini_value(). Backslashes are doubled only inside quotes: C:\Games is written as
// it is, because an unquoted value is never unescaped.
std::string encode_ini_value(std::string_view value) {
    if (!needs_quoting(value)) return std::string(value);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size();) {
        char c = value[i];
        std::size_t n = utf8_sequence_length(value, i);
        // A byte that is not part of valid UTF-8 is escaped alone, 0xE9 as \xE9, and the scan goes
        // on at the next byte. The written line therefore stays valid UTF-8 while the exact byte
        // survives.
        if (n == 0) {
            auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(value.substr(i, n));
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
        i += n;
    }
    out += '"';
    return out;
}

// Quotes that do not enclose a valid escaped text belong to the value, which is then returned
// unchanged, quotes included.
std::string decode_ini_value(std::string_view written) {
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        if (auto value = unescape(written.substr(1, written.size() - 2))) return *value;
    }
    return std::string(written);
}

// A closing bracket in the name is allowed, because the parser ends a header at the last one on
// the line.
bool IniDocument::is_valid_section_name(std::string_view name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos &&
           is_valid_utf8(name);
}

// Refuses keys that would not survive a write and a read: outer blanks are trimmed, a leading [, #
// or ; turns the line into a header or comment, a leading byte-order mark is stripped, and the
// first = ends the key.
bool IniDocument::is_valid_key(std::string_view key) {
    if (key.empty() || is_blank(key.front()) || is_blank(key.back())) return false;
    if (key.front() == '[' || key.front() == '#' || key.front() == ';') return false;
    if (key.starts_with(UTF8_BOM)) return false;
    return key.find_first_of("=\r\n") == std::string_view::npos && is_valid_utf8(key);
}

// Expects a key already passed through ini_key(). An existing key keeps its place in the order and
// only its value changes; a new one goes to the end.
void IniDocument::Section::set(std::string key, std::string value) {
    auto it = index.find(key);
    if (it != index.end()) {
        entries[it->second].second = std::move(value);
        return;
    }
    // The index gets its copy of the key first, since the next line moves the key away. The size
    // before the append is the new entry's position.
    index.emplace(key, entries.size());
    entries.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into sections_, so do not hold it across add(), which may move the sections.
IniDocument::Section* IniDocument::find(std::string_view name) {
    auto it = section_index_.find(std::string(name));
    return it == section_index_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::find(std::string_view name) const {
    auto it = section_index_.find(std::string(name));
    return it == section_index_.end() ? nullptr : &sections_[it->second];
}

// Does not check the name; callers taking names from outside go through is_valid_section_name()
// first. The position is recorded before the append, while the size still equals the new index.
IniDocument::Section& IniDocument::add(std::string_view name) {
    if (Section* existing = find(name)) return *existing;
    section_index_.emplace(std::string(name), sections_.size());
    sections_.push_back(Section{std::string(name), {}, {}, {}});
    return sections_.back();
}

bool IniDocument::has_section(std::string_view name) const {
    return find(name) != nullptr;
}

// Also true when the section already exists, which is then left as it is.
bool IniDocument::add_section(std::string_view name) {
    if (!is_valid_section_name(name)) return false;
    add(name);
    return true;
}

std::vector<std::string> IniDocument::section_names() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const auto& section : sections_) names.push_back(section.name);
    return names;
}

// A null pointer means there is no such section; an existing section without keys gives an empty
// list. Preamble entries are not reachable this way.
const std::vector<IniDocument::Entry>* IniDocument::entries(std::string_view section) const {
    const Section* found = find(section);
    return found ? &found->entries : nullptr;
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
    const Section* found = find(section);
    if (!found) return std::nullopt;
    auto it = found->index.find(ini_key(key));
    if (it == found->index.end()) return std::nullopt;
    return found->entries[it->second].second;
}

bool IniDocument::has_key(std::string_view section, std::string_view key) const {
    return get(section, key).has_value();
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string value) {
    std::string normalized = ini_key(key);
    // Both names are checked before add(), so a refused call leaves no empty section behind.
    if (!is_valid_section_name(section) || !is_valid_key(normalized)) return false;
    // The remembered bytes in read are not touched. write_entries() compares values, so setting a
    // value back to what was read makes its original bytes usable again.
    add(section).set(std::move(normalized), std::move(value));
    return true;
}

// The other document wins where both have a key, and nothing is removed: a=1, b=2 merged with b=3,
// c=4 gives a=1, b=3, c=4. Sections and keys new to this document are appended after the existing
// ones.
void IniDocument::merge(const IniDocument& other) {
    auto take = [](Section& mine, const Section& theirs) {
        for (const auto& [key, value] : theirs.entries) mine.set(key, value);
        // The original bytes travel with the values, so a merged value can still be written as its
        // file had it.
        for (const auto& [key, read] : theirs.read) mine.read[key] = read;
    };
    take(preamble_, other.preamble_);
    for (const auto& section : other.sections_) take(add(section.name), section);
    utf8_signature_ = other.utf8_signature_;
}

// A byte-order mark declares the whole file UTF-8, so it overrides the configured code page.
unsigned IniDocument::write_code_page() const {
    return utf8_signature_ ? CODE_PAGE_UTF8 : code_page_;
}

// Tries the reused bytes, then the code page, then plain UTF-8, and takes the first that reads
// back as the same content.
std::string IniDocument::encode_line(const std::string& text, const std::string* reused_bytes,
                                     const std::function<bool(std::string_view)>& reads_back,
                                     bool at_file_start) const {
    // Bytes that begin the file must not look like a byte-order mark (a code page's "п»ї").
    auto usable = [&](std::string_view bytes) {
        return !(at_file_start && bytes.starts_with(UTF8_BOM)) && reads_back(bytes);
    };
    if (reused_bytes && usable(*reused_bytes)) return *reused_bytes;
    const unsigned code_page = write_code_page();
    if (code_page != CODE_PAGE_UTF8 && !is_ascii(text)) {
        auto bytes = platform::utf8_to_code_page(text, code_page);
        // Conversion alone is not enough, because the parser tries UTF-8 first. In code page 1252
        // the text "Ã©" becomes C3 A9, which would be read as "é"; reads_back refuses that and the
        // line is written in UTF-8.
        if (bytes && usable(*bytes)) return std::move(*bytes);
    }
    // Valid UTF-8 always reads back as itself, and no key or section line starts with U+FEFF.
    return text;
}

void IniDocument::write_entries(std::string& out, const Section& section,
                                std::string_view eol) const {
    for (const auto& entry : section.entries) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        // Taken as the parser takes an entry line.
        auto reads_back = [this, &key, &value](std::string_view bytes) {
            std::string text = decode_line(bytes, code_page_);
            std::string_view line = trim(text);
            if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[' ||
                line.starts_with(UTF8_BOM))
                return false;
            std::size_t equals = line.find('=');
            return equals != std::string_view::npos &&
                   ini_key(trim(line.substr(0, equals))) == key &&
                   decode_ini_value(trim(line.substr(equals + 1))) == value;
        };
        // The key is UTF-8 while the remembered bytes may be in a code page. A line mixing the two
        // can decode wrongly, in which case reads_back turns it down and the line is encoded
        // afresh.
        std::optional<std::string> reused;
        if (auto read = section.read.find(key);
            read != section.read.end() && read->second.value == value)
            reused = key + " = " + read->second.bytes;
        out += encode_line(key + " = " + encode_ini_value(value), reused ? &*reused : nullptr,
                           reads_back, out.empty());
        out += eol;
    }
}

// The preamble has to come first: below a header its keys would be read as part of that section.
// out.empty() is true only for a first line with no mark before it, the one place where a line's
// bytes could pass for the mark.
std::string IniDocument::serialize(std::string_view eol) const {
    std::string out;
    if (utf8_signature_) out += UTF8_BOM;
    if (!preamble_.entries.empty()) {
        write_entries(out, preamble_, eol);
        out += eol;
    }
    for (const auto& section : sections_) {
        const std::string& name = section.name;
        auto reads_back = [this, &name](std::string_view bytes) {
            std::string text = decode_line(bytes, code_page_);
            std::string_view line = trim(text);
            // The name is compared untrimmed, as the parser keeps blanks inside the brackets.
            return line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
                   line.substr(1, line.size() - 2) == name;
        };
        out += encode_line("[" + name + "]", nullptr, reads_back, out.empty());
        out += eol;
        write_entries(out, section, eol);
        out += eol;
    }
    return out;
}

// Compares content and order only. The remembered bytes, code page and byte-order mark are
// ignored, so equal documents can still serialize to different bytes.
bool IniDocument::operator==(const IniDocument& other) const {
    if (preamble_.entries != other.preamble_.entries) return false;
    if (sections_.size() != other.sections_.size()) return false;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].name != other.sections_[i].name) return false;
        if (sections_[i].entries != other.sections_[i].entries) return false;
    }
    return true;
}

// Holds the state carried from line to line while parse_ini() feeds the text in order.
struct IniParser {
    explicit IniParser(unsigned code_page) : result{IniDocument(code_page), {}} {}

    void mark_utf8_signature() { result.document.utf8_signature_ = true; }

    IniParseResult result;
    // An index rather than a pointer, because adding a section may move the others.
    std::optional<std::size_t> current;  // none above the first section
    std::size_t dropped_warnings = 0;

    // Keeps the first MAX_WARNINGS messages and counts the rest: 25 problems leave 20 messages and
    // a count of 5, which parse_ini() reports in one closing line.
    void warn(std::size_t line_number, std::string text) {
        if (result.warnings.size() >= MAX_WARNINGS) {
            ++dropped_warnings;
            return;
        }
        result.warnings.push_back("line " + std::to_string(line_number) + ": " + std::move(text));
    }

    void line(std::size_t number, std::string_view raw) {
        const unsigned code_page = result.document.code_page_;
        bool as_windows_1252 = false;
        const std::string decoded = decode_line(raw, code_page, &as_windows_1252);
        if (as_windows_1252)
            warn(number, code_page == CODE_PAGE_UTF8
                             ? "not UTF-8, read as Windows-1252"
                             : "neither UTF-8 nor code page " + std::to_string(code_page) +
                                   ", read as Windows-1252");
        // text and the views cut from it point into decoded, which must stay alive and unchanged
        // until the end of this method.
        std::string_view text = trim(decoded);
        // Byte-order marks left inside by joining files; one at the start of a line cannot be
        // told apart from the file's own mark once written back.
        while (text.starts_with(UTF8_BOM)) text = trim(text.substr(UTF8_BOM.size()));
        if (text.empty() || text.front() == '#' || text.front() == ';') return;
        IniDocument& doc = result.document;
        if (text.front() == '[') {
            // The last bracket closes the header, so [a]b] names the section a]b. A position of 1
            // means an empty name, as in [].
            std::size_t close = text.rfind(']');
            if (close == std::string_view::npos || close == 1) {
                warn(number, "malformed section header skipped");
                return;
            }
            std::string_view name = text.substr(1, close - 1);
            if (!trim(text.substr(close + 1)).empty())
                warn(number, "text after the section header ignored");
            if (doc.has_section(name)) warn(number, "section [" + std::string(name) + "] repeated");
            // A repeated header leads back to the existing section, so its keys join the earlier
            // ones there.
            doc.add(name);
            current = doc.section_index_.at(std::string(name));
            return;
        }
        // Only the first = separates, so a=b=c gives the key a and the value b=c.
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            warn(number, "line without \"=\" skipped");
            return;
        }
        std::string key = ini_key(trim(text.substr(0, equals)));
        if (key.empty()) {
            warn(number, "line without a key skipped");
            return;
        }
        std::string value = decode_ini_value(trim(text.substr(equals + 1)));
        IniDocument::Section& target = current ? doc.sections_[*current] : doc.preamble_;
        if (!current) warn(number, "key \"" + key + "\" above the first section");
        if (target.index.count(key)) warn(number, "key \"" + key + "\" repeated, last value kept");
        // The value's own bytes, written again while it stays unchanged. "=" and blanks are the
        // same single bytes in every code page read here.
        if (std::size_t raw_equals = raw.find('='); raw_equals != std::string_view::npos)
            target.read[key] = {value, std::string(trim(raw.substr(raw_equals + 1)))};
        // Must stay last, as it moves key and value away after the warnings and the remembered
        // bytes have used them. For a repeated key both records are replaced, so value and bytes
        // stay in step.
        target.set(std::move(key), std::move(value));
    }
};

// Accepts CR, LF and CRLF as line ends, even mixed in one text. The mark is removed before the
// first line and only remembered as a flag. Empty text gives an empty document without warnings.
IniParseResult parse_ini(std::string_view text, unsigned code_page) {
    IniParser parser(code_page);
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        text.remove_prefix(UTF8_BOM.size());
        parser.mark_utf8_signature();
    }
    std::size_t number = 0;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view raw = text.substr(0, end);
        parser.line(++number, raw);
        if (end == std::string_view::npos) break;
        std::size_t next = end + 1;
        // CRLF counts as one line end; otherwise an empty line would be counted between the two
        // and the numbers in the warnings would drift.
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        text.remove_prefix(next);
    }
    // Added directly instead of through warn(), which is already at its limit and would only count
    // it.
    if (parser.dropped_warnings > 0)
        parser.result.warnings.push_back(std::to_string(parser.dropped_warnings) +
                                         " more problems not listed");
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // document would be copied.
    return std::move(parser.result);
}

}  // namespace tarnwick
