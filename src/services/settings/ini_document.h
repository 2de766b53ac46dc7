#pragma once
// The settings file's INI text: an ordered document of sections and keys, its lenient reader and
// its writer. No toolkit, only the standard library and the platform's code pages, so the reader
// can be fuzzed on its own.
//
// Written form, one line each, sections and keys in document order:
//   [Section]
//   key = value
//   other =            ("key = " when the value is empty)
//   (an empty line after every section)
// Section names are case-sensitive; keys are case-insensitive and kept in lower case.
//
// Values are written literally, so Windows paths with backslashes and "%" stay as they are and a
// hand-written file reads back as typed. Only a value that would not read back as itself is
// quoted: one holding a line break, beginning or ending with a blank, not valid UTF-8, or itself
// wrapped in double quotes. The quoted form is "..." with the escapes \\ \" \n \r and \xHH (a
// byte that is not valid UTF-8). A quoted value that is not a valid escape sequence, such as a
// hand-written "C:\Games\FEARMP.exe", is read literally, quotes included. Every byte string
// round-trips.
//
// Text encoding: the document has a code page (the system's ANSI code page unless told; UTF-8 on
// POSIX systems). Each line is read as UTF-8 when it is valid UTF-8, else in that code page, else
// as Windows-1252 (every byte means something there, so nothing is lost). New and changed lines
// are written in the code page, or in UTF-8 when the code page cannot hold them or they would
// read back as something else. A value that has not changed since it was read is written with
// the very bytes it was read from. A file that starts with a UTF-8 byte-order mark keeps it and is
// written in UTF-8.
//
// Reading is lenient and loses no setting: CRLF, LF and CR all end a line; keys above the first
// section are kept and written back above it; a section or key given twice is merged, the last
// value winning; "#" and ";" lines are comments; other lines that are not "key = value" are
// skipped. Each repair is reported as a warning.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/line_ending.h"

namespace tarnwick {

class IniDocument {
  public:
    using Entry = std::pair<std::string, std::string>;  // key (lower case), value

    // code_page: the Windows number of the code page the file is written in (see above).
    explicit IniDocument(unsigned code_page = platform::ansi_code_page()) : code_page_(code_page) {}

    unsigned code_page() const { return code_page_; }

    bool has_section(std::string_view name) const;
    // Appends an empty section when missing; false for a name the file cannot hold.
    bool add_section(std::string_view name);
    // Section names in document order.
    std::vector<std::string> section_names() const;
    // The keys of a section in document order; null when the section is missing.
    const std::vector<Entry>* entries(std::string_view section) const;
    // Keys found above the first section of a hand-edited file.
    const std::vector<Entry>& preamble() const { return preamble_.entries; }

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    bool has_key(std::string_view section, std::string_view key) const;
    // Creates the section at the end when missing; a new key goes to the end of its section, an
    // existing one keeps its place. False (and nothing changed) for a name the file cannot hold.
    bool set(std::string_view section, std::string_view key, std::string value);

    // Keys of other replace the ones here, new ones are appended; keys only here stay. The
    // byte-order mark follows other, which was read from the file more recently.
    void merge(const IniDocument& other);

    // The file's bytes (see above for the encoding).
    std::string serialize(std::string_view line_ending = platform::TEXT_LINE_ENDING) const;

    bool operator==(const IniDocument& other) const;

    // Names that read back as themselves: non-empty valid UTF-8 without line breaks; a key also
    // without "=", surrounding blanks, or a leading "[", "#", ";" or byte-order mark.
    static bool is_valid_section_name(std::string_view name);
    static bool is_valid_key(std::string_view key);

  private:
    // A value as it was read: its text and the bytes it was written with in the file.
    struct ReadValue {
        std::string value;
        std::string bytes;
    };

    struct Section {
        std::string name;
        std::vector<Entry> entries;
        std::unordered_map<std::string, std::size_t> index;  // key -> position in entries
        std::unordered_map<std::string, ReadValue> read;     // key -> as read from the file

        void set(std::string key, std::string value);
    };

    Section* find(std::string_view name);
    const Section* find(std::string_view name) const;
    Section& add(std::string_view name);
    void write_entries(std::string& out, const Section& section, std::string_view eol) const;
    // The line's bytes in the file's encoding: reused_bytes (the line as read) when they still
    // read back as text, else text in the code page when that reads back, else text (UTF-8).
    std::string encode_line(const std::string& text, const std::string* reused_bytes,
                            const std::function<bool(std::string_view)>& reads_back,
                            bool at_file_start) const;
    unsigned write_code_page() const;

    unsigned code_page_;
    bool utf8_signature_ = false;  // the file began with a UTF-8 byte-order mark
    Section preamble_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> section_index_;

    friend struct IniParser;
};

struct IniParseResult {
    IniDocument document;
    std::vector<std::string> warnings;  // one line per repair of a hand-edited file
};

// Never fails: whatever the bytes, the result holds every well-formed setting found. code_page is
// the document's (see above).
IniParseResult parse_ini(std::string_view text, unsigned code_page = platform::ansi_code_page());

// The written form of a value, and back (decode takes the text after "=", blanks trimmed).
std::string encode_ini_value(std::string_view value);
std::string decode_ini_value(std::string_view written);

// Lower-cases ASCII letters, as keys are compared.
std::string ini_key(std::string_view key);

}  // namespace tarnwick
