/*
 * Checks how PlayerProfile reads, replaces and saves the player name inside a binary profile,
 * using files built byte by byte. ProfileBytes lays out the header, the key and the name field.
 * Read tests hand such bytes to the reader; rename tests work on a file or in memory and compare
 * old and new bytes word by word. K is the offset of the key, S the start of the name field and P
 * the first byte after it. A field of another length moves everything from P on, so stored offsets
 * into that part must move too.
 */
#include "services/settings/player_profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Low byte first, so "Bob" becomes 42 00 6F 00 62 00. No terminator is added: callers append the
// two zero bytes themselves, which lets a test leave them out.
std::string utf16(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Shifting the bytes out keeps the result little-endian on any host: 99 gives 63 00 00 00.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return out;
}

// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
// bits. The caller must make sure that i + 4 does not exceed the size.
std::uint32_t read_le32(const std::string& bytes, std::size_t i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
    return v;
}

// header (whose length decides K), "PlayerName", the zero that ends the key, padding to S, the
// name field as given, then the rest.
struct ProfileBytes {
    std::string header;
    std::string field;
    std::string rest;

    // Rounds the distance from the key up to a multiple of 4, not the file offset itself. The key
    // text has 10 bytes, so 2 are added and S is K + 12: a header of 3 bytes gives S = 15.
    std::size_t s() const {
        std::size_t k = header.size(), e = k + 10;
        return e + (4 - (e - k) % 4) % 4;
    }
    std::string bytes() const {
        std::string out = header + "PlayerName" + "\0"s;
        // The key and its zero take 11 of the 12 bytes between K and S, so one more zero is added.
        out.append(s() - out.size(), '\0');
        return out + field + rest;
    }
};

// The usual layout: K at 8, so S = 20, a multiple of 4.
ProfileBytes bob_profile(std::string rest = {}) {
    // The s suffix makes both zeros part of the string; a plain literal would be appended as empty
    // text. The field is then 8 bytes long and P is 28.
    return {"GDBFILE\x01", utf16(u"Bob") + "\0\0"s, std::move(rest)};
}

std::optional<std::string> read_name(const std::string& bytes) {
    return PlayerProfile::read_player_name_from_bytes(bytes, [](std::string_view) {});
}

TEST(PlayerProfileRead, DecodesTheFieldAndItsFallbacks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> expected;
    };
    std::string bob = bob_profile().bytes();
    // With K = 3 the field starts at byte 15; aligning the file offset instead would give 16.
    std::string unaligned = ProfileBytes{"abc", utf16(u"Eve") + "\0\0"s, "tail"}.bytes();
    // The file ends right after the last letter, so reading must stop at the end of the data too.
    std::string unterminated = ProfileBytes{"", utf16(u"Zed"), ""}.bytes();
    std::string cjk = bob_profile().bytes();
    // The field becomes 41 00 00 4E 42 00 00 00. The zeros at 1 and 2 belong to two characters;
    // the terminator is the pair at 6, on a whole code unit.
    cjk.replace(20, 8, utf16(u"A\u4E00B") + "\0\0"s);
    // The unit is D800, the first half of a surrogate pair without its second half.
    std::string lone_surrogate = ProfileBytes{"", "\x00\xD8\0\0"s, ""}.bytes();
    // Empty name, but two printable characters start 4 bytes on.
    std::string empty_then_text =
        ProfileBytes{"", "\0\0\0\0"s + utf16(u"Hi") + "\0\0"s, ""}.bytes();
    // The units after the field are the control characters 1 and 2, so there is no printable text
    // nearby to fall back on.
    std::string empty = ProfileBytes{"", "\0\0\0\0"s, "\x01\0\x02\0"s}.bytes();
    std::string odd_at_end = ProfileBytes{"", "Q", ""}.bytes();
    // U+3000 is the ideographic space, so trimming has to cover more than ASCII white space.
    std::string spaced = ProfileBytes{"", utf16(u"  Ann\u3000") + "\0\0"s, ""}.bytes();
    std::string no_key_end = "xxPlayerName";

    std::vector<Case> cases = {
        {"three letters", bob, "Bob"},
        {"followed by other data", bob_profile(le32(99) + "more data").bytes(), "Bob"},
        {"key at an odd offset", unaligned, "Eve"},
        {"no terminator: up to 64 bytes", unterminated, "Zed"},
        {"zero pair across two characters", cjk,
         "A\xE4\xB8\x80"
         "B"},
        {"undecodable unit becomes U+FFFD", lone_surrogate, "\xEF\xBF\xBD"},
        // The first window tried starts 4 bytes before S, in the key's last letters "me".
        {"empty field, name found nearby", empty_then_text,
         "\xE6\x95\xAD"
         "Hi"},
        {"empty field, nothing nearby", empty, std::nullopt},
        {"odd byte at the end of the file", odd_at_end, "\xEF\xBF\xBD"},
        {"white space trimmed", spaced, "Ann"},
        {"no PlayerName", "just some bytes", std::nullopt},
        {"no end of key", no_key_end, std::nullopt},
        {"empty file", "", std::nullopt},
    };
    // Comparing optionals keeps "no name" apart from an empty name: std::nullopt differs from an
    // optional that holds "".
    for (const auto& c : cases) EXPECT_EQ(read_name(c.bytes), c.expected) << c.what;
}

TEST(PlayerProfileRead, NameFromFileAndReasonsLogged) {
    test::TempFolder data;
    std::vector<std::string> lines;
    auto record = [&lines](std::string_view line) { lines.emplace_back(line); };
    EXPECT_EQ(PlayerProfile::read_player_name_from_bytes("no key here", record), std::nullopt);
    EXPECT_EQ(lines.back(), "Error: 'PlayerName' not found in profile file.");
    PlayerProfile::read_player_name_from_bytes("PlayerName", record);
    EXPECT_EQ(lines.back(), "Error: Invalid profile file format (end of key not found).");

    PlayerProfile profile(data.path());
    EXPECT_EQ(profile.profile_file(), data.path() / "Profiles" / "Profile000.gdb");
    // Nothing has been written yet: a missing file gives no name instead of an exception.
    EXPECT_EQ(profile.get_player_name(), std::nullopt);
    test::write_text(profile.profile_file(), bob_profile().bytes());
    EXPECT_EQ(profile.get_player_name(), "Bob");
}

// Every byte outside the name field is the old one, except the examined words whose value lay in
// [P, old length), which moved by exactly the shift. Words overlapping the key (from k) or the
// new field hold text and never change.
void expect_only_offsets_moved(const std::string& before, const std::string& after, std::size_t k,
                               std::size_t s, std::size_t old_field, std::size_t new_field) {
    const std::size_t p = s + old_field;
    // Signed, because a shorter name gives a negative shift, which unsigned subtraction would
    // wrap.
    const std::int64_t shift =
        static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
    // The file may change in length only by the change of the field. A failed ASSERT leaves this
    // function alone; the calling test goes on.
    ASSERT_EQ(shift, static_cast<std::int64_t>(new_field) - static_cast<std::int64_t>(old_field));
    // S and both fields are multiples of 4, so every word lies wholly inside or outside them.
    for (std::size_t i = 0; i + 4 <= after.size(); i += 4) {
        if (i >= s && i < s + new_field) continue;
        // Finds where a word behind the new field stood before: with fields of 12 and 8 bytes, the
        // word at 32 comes from 28.
        std::size_t old_i = i < s ? i : i - new_field + old_field;
        std::uint32_t old_word = read_le32(before, old_i);
        bool text = i + 4 > k && i < s;
        // The last word of the file is expected to stay as it was, even if its value lies in the
        // moving range.
        bool examined = !text && i + 4 < after.size();
        bool moved = examined && shift != 0 && old_word >= p && old_word < before.size();
        std::uint32_t want = moved ? static_cast<std::uint32_t>(old_word + shift) : old_word;
        ASSERT_EQ(read_le32(after, i), want) << "word at " << i << " of " << after.size();
    }
}

struct RenameFixture : ::testing::Test {
    // Must stay ahead of profile: members are initialized in order of declaration, and profile
    // takes its path from this folder.
    test::TempFolder data;
    PlayerProfile profile{data.path()};

    // A field at S = 20 and a rest whose words point before, into and past it.
    std::string write(const std::string& name_field) {
        // Only the length of this header counts. It is replaced below by another of 8 bytes, so S
        // and P computed here stay right. The caller must pad name_field to a multiple of 4.
        ProfileBytes layout{"GDBFILE\x01", name_field, ""};
        std::size_t p = layout.s() + name_field.size();
        std::size_t old_length = p + 6 * 4;
        layout.header =
            "GD"
            "\0\0"s +
            le32(static_cast<std::uint32_t>(p + 4));                      // before the field
        // For "Bob", P is 28 and the old length 52, so these words are 27, 28, 51, 52, 7 and 36,
        // and the header word is 32. Renaming to "Alice" turns 28 into 32, 51 into 55 and the
        // header word into 36.
        layout.rest = le32(static_cast<std::uint32_t>(p - 1)) +           // below P: kept
                      le32(static_cast<std::uint32_t>(p)) +               // P: moves
                      le32(static_cast<std::uint32_t>(old_length - 1)) +  // last byte: moves
                      le32(static_cast<std::uint32_t>(old_length)) +      // old length: kept
                      le32(7) +                                           // small: kept
                      le32(static_cast<std::uint32_t>(p + 8));            // last word: skipped
        std::string bytes = layout.bytes();
        // Guards the count of six words above; with another length the boundary values would no
        // longer sit on the boundary.
        EXPECT_EQ(bytes.size(), old_length);
        test::write_text(profile.profile_file(), bytes);
        return bytes;
    }
};

TEST_F(RenameFixture, LongerNameGrowsFieldAndMovesOffsetsIntoTheRest) {
    std::string before = write(utf16(u"Bob") + "\0\0"s);
    // "Alice" needs 10 bytes and a terminator, 12 in all, so the shift is 4.
    OpResult result = profile.set_player_name("Alice");
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Player name updated successfully.");
    std::string after = test::read_text(profile.profile_file());
    EXPECT_EQ(after.size(), before.size() + 4);
    EXPECT_EQ(after.substr(20, 12), utf16(u"Alice") + "\0\0"s);
    expect_only_offsets_moved(before, after, 8, 20, 8, 12);
    EXPECT_EQ(read_le32(after, 4), read_le32(before, 4) + 4);  // the word before the field
    // This word holds 36, inside the moving range from 28 to 51, and is kept only because it is
    // the last.
    EXPECT_EQ(read_le32(after, after.size() - 4), read_le32(before, before.size() - 4));
    EXPECT_EQ(profile.get_player_name(), "Alice");
}

TEST_F(RenameFixture, ShorterNameShrinksFieldAndMovesOffsetsBack) {
    // P is 40 and the file has 64 bytes. "Bo" needs 6 bytes, padded to 8, so the shift is -12: 40
    // becomes 28, 63 becomes 51 and the header word goes from 44 to 32.
    std::string before = write(utf16(u"Alexander") + "\0\0"s);  // 20 bytes, no padding
    ASSERT_TRUE(profile.set_player_name("Bo").success);
    std::string after = test::read_text(profile.profile_file());
    EXPECT_EQ(after.size(), before.size() - 12);
    EXPECT_EQ(after.substr(20, 8), utf16(u"Bo") + "\0\0\0\0"s);
    expect_only_offsets_moved(before, after, 8, 20, 20, 8);
    EXPECT_EQ(profile.get_player_name(), "Bo");
}

TEST_F(RenameFixture, SamePaddedLengthChangesOnlyTheName) {
    // Both names fill 8 bytes once padded, so the shift is 0 and no offset may change. The padding
    // must also wipe out the last letter of "Bob".
    std::string before = write(utf16(u"Bob") + "\0\0"s);
    ASSERT_TRUE(profile.set_player_name("Al").success);
    std::string after = test::read_text(profile.profile_file());
    std::string expected = before;
    expected.replace(20, 8, utf16(u"Al") + "\0\0\0\0"s);
    EXPECT_EQ(after, expected);
}

TEST_F(RenameFixture, BackupKeepsOldBytesAndTimeStamp) {
    std::string before = write(utf16(u"Bob") + "\0\0"s);
    // A time a month back cannot be confused with the moment the backup is made.
    auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    fs::last_write_time(profile.profile_file(), stamp);
    stamp = fs::last_write_time(profile.profile_file());  // as the file system keeps it
    fs::path backup = profile.profile_file();
    backup += ".bak";
    // An existing backup has to be replaced, neither kept nor a reason to fail.
    test::write_text(backup, "an older backup");

    ASSERT_TRUE(profile.set_player_name("Alice").success);
    EXPECT_EQ(test::read_text(backup), before);
    EXPECT_EQ(fs::last_write_time(backup), stamp);
    // Only the profile and its backup: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(profile.profile_file().parent_path()), {}), 2);
}

TEST_F(RenameFixture, NamesWithZeroBytePairsRoundTripWithoutStrayBytes) {
    // Both names fill 8 bytes, so renaming there and back must restore the whole file. Taking the
    // zero pair inside the name for its end would leave old bytes behind.
    std::string before = write(utf16(u"Bob") + "\0\0"s);
    const std::string name =
        "A\xE4\xB8\x80"
        "B";  // "A一B": 41 00 00 4E 42 00
    ASSERT_TRUE(profile.set_player_name(name).success);
    EXPECT_EQ(profile.get_player_name(), name);
    ASSERT_TRUE(profile.set_player_name("Bob").success);
    EXPECT_EQ(test::read_text(profile.profile_file()), before);
}

// Game-sized profiles: a header of small numbers, the key at 16 (S = 28), the name, and a rest of
// random bytes whose words often point past the field. A name's last character and its
// terminator share a word that looks like a small offset ("b\0\0\0" is 98, the end of "Лев"
// 1074, a low surrogate 56832), and in larger files so does the key's "me\0\0" (25965).
struct ProfileName {
    const char* utf8;
    std::u16string utf16;
};

// The field as a rename should write it: "Player" takes 12 bytes, 14 with the terminator and 16
// with padding.
std::string name_field(const std::u16string& name) {
    std::string field = utf16(name) + "\0\0"s;
    while (field.size() % 4 != 0) field += '\0';
    return field;
}

// The size must be a multiple of 4 above P: the rest grows by whole words, so only then is the
// result exactly that long. The generator is passed by reference so that each profile continues
// its sequence.
std::string large_profile(const std::u16string& name, std::size_t size, std::mt19937& random) {
    ProfileBytes layout{"GDB\x01"s + le32(3) + le32(2) + le32(0), name_field(name), ""};
    const std::size_t p = layout.s() + layout.field.size();
    std::uniform_int_distribution<int> kind(0, 5);
    while (p + layout.rest.size() < size) {
        std::uint32_t word = static_cast<std::uint32_t>(random());
        switch (kind(random)) {
            case 0:
            case 1:  // into the rest
                // The remainder lies below size - p, so the value falls in the range from P to the
                // last byte, which a rename has to correct.
                word = static_cast<std::uint32_t>(p + word % (size - p));
                break;
            case 2:  // before the field
                word %= static_cast<std::uint32_t>(p);
                break;
            case 3:  // past the end
                // Starts at the size itself, the first value that must not move.
                word = static_cast<std::uint32_t>(size + word % 64);
                break;
            default:  // any bytes
                break;
        }
        layout.rest += le32(word);
    }
    return layout.bytes();
}

TEST(PlayerProfileRename, LargeProfilesKeepTheNewNameAndEveryOtherByte) {
    const std::vector<ProfileName> names = {
        {"Player", u"Player"},
        {"Bob", u"Bob"},
        {"Eve", u"Eve"},
        {"\xD0\x9B\xD0\xB5\xD0\xB2", u"\u041B\u0435\u0432"},  // Лев
        {"Alexander", u"Alexander"},
        {"A\xF0\x9F\x98\x80", u"A\U0001F600"},  // a surrogate pair last
    };
    constexpr std::size_t K = 16, S = 28;
    // The fixed seed repeats the same generator output in each run, so a failure can be reproduced
    // with the same standard library.
    std::mt19937 random(20240611);
    for (std::size_t size : {2048u, 8192u, 65536u}) {
        for (const auto& from : names) {
            const std::string before = large_profile(from.utf16, size, random);
            ASSERT_EQ(read_name(before), from.utf8);
            for (const auto& to : names) {
                // Skips only a name paired with itself. Pairs of equal padded length, such as
                // "Bob" and "Eve", remain and cover a shift of 0.
                if (&from == &to) continue;
                SCOPED_TRACE(std::string(from.utf8) + " -> " + to.utf8 + " in " +
                             std::to_string(size) + " bytes");
                auto renamed = PlayerProfile::replace_player_name_in_bytes(before, to.utf8);
                ASSERT_TRUE(renamed.bytes) << renamed.error;
                const std::string& after = *renamed.bytes;
                EXPECT_EQ(read_name(after), to.utf8);
                // The header words are 0x01424447, 3, 2 and 0, all outside the range from P to the
                // size, so everything up to S must be identical.
                EXPECT_EQ(after.substr(0, S), before.substr(0, S));
                const std::string new_field = name_field(to.utf16);
                EXPECT_EQ(after.substr(S, new_field.size()), new_field);
                expect_only_offsets_moved(before, after, K, S, name_field(from.utf16).size(),
                                          new_field.size());
            }
        }
    }
}

TEST(PlayerProfileRename, LargeProfileFileReadsBackTheNewName) {
    test::TempFolder data;
    PlayerProfile profile(data.path());
    std::mt19937 random(7);
    // At this size the key's last word, 25965, lies inside the file and could pass for an offset.
    test::write_text(profile.profile_file(), large_profile(u"Player", 65536, random));
    ASSERT_EQ(profile.get_player_name(), "Player");
    OpResult result = profile.set_player_name("Bob");
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(profile.get_player_name(), "Bob");
}

// Renames after which a reader would not find the new name are refused.
TEST(PlayerProfileRename, RenamesThatWouldNotReadBackAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::uint32_t shift = 4;        // "Bob" to "Alice"
    const std::uint32_t me = 0x0000656D;  // "me\0\0"
    std::vector<Case> cases = {
        // K = 12, S = 24, P = 32, and the file is long enough for the word to count as an
        // offset: corrected, it would finish an earlier "PlayerName".
        {"correction spelling an earlier key",
         ProfileBytes{"PlayerNa"s + le32(me - shift), name_field(u"Bob"), std::string(me + 64, 'x')}
             .bytes()},
        // The key ends 12 bytes on, so S = E: the name's first byte is the key's only end.
        {"key without a zero of its own", "PlayerNameXY\0\0B\0o\0b\0\0\0rest"s},
    };
    // In the first case the stored word is 25961 in a file of 26061 bytes; adding 4 gives 25965,
    // "me" and two zeros, right behind "PlayerNa". In the second, the "A" written at byte 12
    // covers the zero, the next one is at 13, and rounding up would put the field at 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old bytes do give a name, so the refusal below is due to the rename and not to an
        // unreadable profile.
        ASSERT_TRUE(read_name(c.bytes));
        auto renamed = PlayerProfile::replace_player_name_in_bytes(c.bytes, "Alice");
        EXPECT_FALSE(renamed.bytes);
        EXPECT_NE(renamed.error.find("'PlayerName'"), std::string::npos) << renamed.error;
    }
}

TEST(PlayerProfileWrite, RefusalsLeaveTheFileAlone) {
    test::TempFolder data;
    PlayerProfile profile(data.path());
    fs::path backup = profile.profile_file();
    backup += ".bak";

    OpResult missing = profile.set_player_name("Bob");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "Profile file not found.");

    std::string original = bob_profile().bytes();
    test::write_text(profile.profile_file(), original);
    OpResult empty = profile.set_player_name("");
    EXPECT_FALSE(empty.success);
    EXPECT_EQ(empty.message, "New name cannot be empty.");
    EXPECT_FALSE(fs::exists(backup)) << "refused before anything is touched";

    // FF never occurs in UTF-8. The zero in the next name would end the stored text after "nul";
    // the s suffix keeps it in the argument.
    EXPECT_FALSE(profile.set_player_name("bad\xFF").success);
    EXPECT_FALSE(profile.set_player_name("nul\0here"s).success);
    EXPECT_EQ(test::read_text(profile.profile_file()), original);

    std::string no_key = "a profile without the key, long enough";
    test::write_text(profile.profile_file(), no_key);
    // This rename fails only after the backup is made, unlike the empty name above, so the backup
    // exists and holds the same bytes.
    OpResult broken = profile.set_player_name("Bob");
    EXPECT_FALSE(broken.success);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the detail open.
    EXPECT_EQ(broken.message.rfind("Error constructing new data: ", 0), 0u) << broken.message;
    EXPECT_EQ(test::read_text(profile.profile_file()), no_key);
    EXPECT_EQ(test::read_text(backup), no_key);
}

TEST(PlayerProfileWrite, ProfileNamesThatAreNotPlainFileNamesNameNoProfile) {
    test::TempFolder data;
    test::write_text(data.path() / "outside.gdb", bob_profile().bytes());
    // The backslash form is refused on every platform, also where a backslash is an ordinary
    // character in file names.
    for (const char* name : {"../outside.gdb", "..", "sub/x.gdb", "..\\outside.gdb"}) {
        PlayerProfile profile(data.path(), name);
        EXPECT_EQ(profile.get_player_name(), std::nullopt) << name;
        EXPECT_EQ(profile.set_player_name("Eve").message, "Profile file not found.") << name;
    }
    EXPECT_EQ(test::read_text(data.path() / "outside.gdb"), bob_profile().bytes());
}

TEST_F(RenameFixture, FailedWriteLeavesTheProfileIntact) {
    if (!test::FileSizeLimit::SUPPORTED) GTEST_SKIP() << test::FileSizeLimit::UNSUPPORTED_REASON;
    std::string before = write(utf16(u"Bob") + "\0\0"s);
    OpResult result;
    {
        // The new field takes 40 bytes instead of 8, so the profile would grow from 52 to 84
        // bytes.
        test::FileSizeLimit limit(before.size());  // the backup fits, the longer profile does not
        result = profile.set_player_name("Alexander the Great");
    }
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("Failed to write to profile: ", 0), 0u) << result.message;
    EXPECT_EQ(test::read_text(profile.profile_file()), before);
    // The profile and its backup; a partly written temporary file would be a third entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(profile.profile_file().parent_path()), {}), 2);
}

TEST(PlayerProfileFind, ListsGdbFilesSortedByByteValue) {
    test::TempFolder data;
    // The Profiles folder does not exist yet, which counts as having no profiles.
    EXPECT_TRUE(PlayerProfile::find_profiles(data.path()).empty());
    fs::path profiles = data.path() / "Profiles";
    for (const char* name :
         {"b.gdb", "Profile001.GDB", "a.Gdb", "Profile000.gdb", "notes.txt", "x.gdb.bak", "Z.gdb"})
        test::write_text(profiles / name, "x");
    // A folder is not a profile, even with the right extension.
    fs::create_directories(profiles / "folder.gdb");
    // Capitals come before small letters in byte order, so "Z.gdb" precedes "a.Gdb". The extension
    // matches in any case. The outer parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(
        PlayerProfile::find_profiles(data.path()),
        (std::vector<std::string>{"Profile000.gdb", "Profile001.GDB", "Z.gdb", "a.Gdb", "b.gdb"}));
}

}  // namespace
}  // namespace tarnwick
