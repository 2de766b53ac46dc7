// The settings file's text encoding: read and written in the document's code page, unchanged
// values written back with the bytes they were read from, and nothing lost whatever the bytes.
#include "services/settings/ini_document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host.h"

namespace tarnwick {
namespace {

using platform::CODE_PAGE_UTF8;
using namespace std::string_literals;

using Values = std::map<std::pair<std::string, std::string>, std::string>;

void expect_values(const IniDocument& doc, const Values& values) {
    for (const auto& [where, value] : values)
        EXPECT_EQ(doc.get(where.first, where.second), value) << where.first << "/" << where.second;
}

// Files as this program writes them, in the code page of their system.
struct EncodedFile {
    const char* what;
    unsigned code_page;
    std::string bytes;
    Values values;
    // A change of one value and the line it gives.
    std::string section, key, new_value, new_line;
};

std::vector<EncodedFile> encoded_files() {
    return {
        {"Cyrillic in Windows-1251",
         1251,
         "[Player]\n"
         "player_name = \xCB\xE5\xE2\n"  // Лев
         "selected_profile = Profile000.gdb\n"
         "\n"
         "[Friends]\n"
         "friend_names = \xC0\xED\xED\xE0,\xC1\xEE\xF0\xE8\xF1\n"  // Анна,Борис
         "\n",
         {{{"Player", "player_name"}, "\xD0\x9B\xD0\xB5\xD0\xB2"},
          {{"Player", "selected_profile"}, "Profile000.gdb"},
          {{"Friends", "friend_names"},
           "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0,\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"}},
         "Player",
         "player_name",
         "\xD0\x81\xD0\xB6",  // Ёж
         "player_name = \xA8\xE6\n"},
        {"accents in Windows-1252",
         1252,
         "[Player]\n"
         "player_name = Caf\xE9 No\xEBl\n"
         "\n"
         "[Game]\n"
         "game_path = C:\\Jeux\\\xC9lite\\FEARMP.exe\n"
         "\n",
         {{{"Player", "player_name"}, "Caf\xC3\xA9 No\xC3\xABl"},
          {{"Game", "game_path"}, "C:\\Jeux\\\xC3\x89lite\\FEARMP.exe"}},
         "Player",
         "player_name",
         "Ren\xC3\xA9"
         "e",
         "player_name = Ren\xE9"
         "e\n"},
        {"UTF-8",
         CODE_PAGE_UTF8,
         "[Player]\n"
         "player_name = \xD0\x9B\xD0\xB5\xD0\xB2 \xE6\x97\xA5\n"
         "\n",
         {{{"Player", "player_name"}, "\xD0\x9B\xD0\xB5\xD0\xB2 \xE6\x97\xA5"}},
         "Player",
         "player_name",
         "Caf\xC3\xA9",
         "player_name = Caf\xC3\xA9\n"},
    };
}

TEST(IniEncoding, FileInTheSystemCodePageReadsBackAndIsSavedByteForByte) {
    for (const auto& file : encoded_files()) {
        SCOPED_TRACE(file.what);
        IniParseResult parsed = parse_ini(file.bytes, file.code_page);
        EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
        IniDocument& doc = parsed.document;
        expect_values(doc, file.values);
        EXPECT_EQ(doc.serialize("\n"), file.bytes);

        // Set again to what it holds: still the same bytes.
        for (const auto& [where, value] : file.values) doc.set(where.first, where.second, value);
        EXPECT_EQ(doc.serialize("\n"), file.bytes);

        // A changed value is written in the same code page; the other lines stay as they were.
        ASSERT_TRUE(doc.set(file.section, file.key, file.new_value));
        const std::string written = doc.serialize("\n");
        EXPECT_NE(written.find(file.new_line), std::string::npos);
        Values expected = file.values;
        expected[{file.section, file.key}] = file.new_value;
        expect_values(parse_ini(written, file.code_page).document, expected);
    }
}

TEST(IniEncoding, UnchangedValuesKeepTheBytesTheyWereReadFrom) {
    struct Case {
        const char* what;
        unsigned code_page;
        std::string line;  // under [S]
        std::string value;
        std::string bytes;  // the value's bytes in the line
        bool warned;
    };
    const std::vector<Case> cases = {
        {"Windows-1252 line on a UTF-8 system", CODE_PAGE_UTF8, "k = Caf\xE9", "Caf\xC3\xA9",
         "Caf\xE9", true},
        {"UTF-8 line on a Windows-1251 system", 1251, "k = \xD0\x9B\xD0\xB5\xD0\xB2",
         "\xD0\x9B\xD0\xB5\xD0\xB2", "\xD0\x9B\xD0\xB5\xD0\xB2", false},
        // 0x98 means nothing in Windows-1251: read as Windows-1252 with a warning. Windows' own
        // table for 1251 gives it as the control character U+0098 instead, which is kept as is.
        {"byte outside the code page", 1251,
         "k = a\x98"
         "b",
         test::ON_WINDOWS ? "a\xC2\x98"
                            "b"
                          : "a\xCB\x9C"
                            "b",
         "a\x98"
         "b",
         !test::ON_WINDOWS},
        {"hand-written spacing", 1251, "K=\xCB\xE5\xE2", "\xD0\x9B\xD0\xB5\xD0\xB2", "\xCB\xE5\xE2",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniParseResult parsed = parse_ini("[S]\n" + c.line + "\n", c.code_page);
        EXPECT_EQ(parsed.document.get("S", "k"), c.value);
        EXPECT_EQ(parsed.warnings.size(), c.warned ? 1u : 0u);
        EXPECT_EQ(parsed.document.serialize("\n"), "[S]\nk = " + c.bytes + "\n\n");
        // Changed and changed back: the value is the same, and so are its bytes.
        parsed.document.set("S", "k", "other");
        parsed.document.set("S", "k", c.value);
        EXPECT_EQ(parsed.document.serialize("\n"), "[S]\nk = " + c.bytes + "\n\n");
    }
}

TEST(IniEncoding, TextTheCodePageCannotCarryIsWrittenAsUtf8AndReadsBackExactly) {
    struct Case {
        const char* what;
        unsigned code_page;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"CJK on a Cyrillic system", 1251, "\xD0\x9B\xD0\xB5\xD0\xB2 \xE4\xB8\x80"},
        {"Cyrillic on a Western system", 1252, "\xD0\x9B\xD0\xB5\xD0\xB2"},
        // In Windows-1252 "Ã©" is C3 A9, which would read back as UTF-8 "é".
        {"code page bytes that are also UTF-8", 1252, "\xC3\x83\xC2\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument doc(c.code_page);
        ASSERT_TRUE(doc.set("S", "k", c.value));
        ASSERT_TRUE(doc.set("Sektion \xC3\x9C", "k", "x"));  // Ü in a section name
        const std::string written = doc.serialize("\n");
        EXPECT_NE(written.find("k = " + c.value + "\n"), std::string::npos);
        IniParseResult again = parse_ini(written, c.code_page);
        EXPECT_TRUE(again.warnings.empty());
        EXPECT_EQ(again.document, doc);
    }
}

TEST(IniEncoding, FileWithAUtf8SignatureKeepsItAndStaysUtf8) {
    const std::string file =
        "\xEF\xBB\xBF[Player]\n"
        "player_name = \xD0\x9B\xD0\xB5\xD0\xB2\n"
        "\n";
    IniParseResult parsed = parse_ini(file, 1251);
    EXPECT_EQ(parsed.document.get("Player", "player_name"), "\xD0\x9B\xD0\xB5\xD0\xB2");
    EXPECT_EQ(parsed.document.serialize("\n"), file);
    parsed.document.set("Player", "other", "\xD0\x81\xD0\xB6");
    EXPECT_EQ(parsed.document.serialize("\n"),
              "\xEF\xBB\xBF[Player]\n"
              "player_name = \xD0\x9B\xD0\xB5\xD0\xB2\n"
              "other = \xD0\x81\xD0\xB6\n"
              "\n");
}

TEST(IniEncoding, MergedValuesKeepTheBytesOfTheFileTheyCameFrom) {
    IniDocument memory(CODE_PAGE_UTF8);
    memory.set("S", "k", "old");
    memory.set("S", "mine", "kept");
    memory.merge(parse_ini("[S]\nk = Caf\xE9\n", CODE_PAGE_UTF8).document);
    EXPECT_EQ(memory.get("S", "k"), "Caf\xC3\xA9");
    EXPECT_EQ(memory.serialize("\n"), "[S]\nk = Caf\xE9\nmine = kept\n\n");
}

}  // namespace
}  // namespace tarnwick
