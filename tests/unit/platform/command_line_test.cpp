/*
 * Checks the splitting, quoting and building of Windows command lines, and the UTF-8 to wide text
 * conversion they are used with. Splitting and quoting are each tested against fixed tables, then
 * together: a line built from awkward arguments must split back into the same ones. Text that is
 * not valid in its encoding turns into U+FFFD instead of failing.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tarnwick::platform {
namespace {

using Args = std::vector<std::wstring>;

struct SplitCase {
    std::wstring line;
    Args expected;
};

TEST(CommandLine, SplitsByWindowsRules) {
    const SplitCase cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"prog", {L"prog"}},
        {L"prog a  b\tc ", {L"prog", L"a", L"b", L"c"}},
        // The program name ends at the next quote and knows no escapes.
        {L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}},
        {L"C:\\dir\\x.exe\\ a", {L"C:\\dir\\x.exe\\", L"a"}},
        {L"\"C:\\G\\FEARMP.exe \" +join 1.2.3.4:27888\"\"",
         {L"C:\\G\\FEARMP.exe ", L"+join", L"1.2.3.4:27888"}},
        {L"\"C:\\G\\FEARMP.exe \" +join 1.2.3.4:27888\" \" +password p&q\"\"",
         {L"C:\\G\\FEARMP.exe ", L"+join", L"1.2.3.4:27888 ", L"+password", L"p&q"}},
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\"b c\"d", {L"p", L"ab cd"}},
        // Backslashes: literal unless they precede a quote.
        {L"p a\\b a\\\\b", {L"p", L"a\\b", L"a\\\\b"}},
        {L"p a\\\"b", {L"p", L"a\"b"}},
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
        // Doubled quotes: inside quotes "" is a quote and ends the quoted part.
        {L"p \"a\"\"b c\"", {L"p", L"a\"b", L"c"}},
        {L"p \"\"\"a\"", {L"p", L"\"a"}},
        {L"p \"\" x", {L"p", L"", L"x"}},
        {L"p \"\"", {L"p", L""}},
        {L"p \"unterminated arg", {L"p", L"unterminated arg"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(split_windows_command_line(c.line), c.expected) << narrow(c.line);
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"plain", L"plain"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {L"x\\\"y", L"\"x\\\\\\\"y\""},
    };
    for (const auto& [arg, quoted] : cases)
        EXPECT_EQ(quote_windows_argument(arg), quoted) << narrow(arg);
}

TEST(CommandLine, BuiltLineSplitsBackIntoTheSameArguments) {
    const Args args = {L"",       L"plain",  L"two words", L"\"",       L"\\\\",
                       L"a\\\"b", L"end\\",  L"end \\\\",  L"\"\"\"",   L"tab\t",
                       L"p&q|r",  L"%PATH%", L"ü€😀",       L"trailing "};
    // The program name follows simpler rules than the arguments, so it is checked apart and left
    // out of the comparison.
    Args split = split_windows_command_line(build_windows_command_line(L"C:\\x y\\p.exe", args));
    ASSERT_FALSE(split.empty());
    EXPECT_EQ(split.front(), L"C:\\x y\\p.exe");
    EXPECT_EQ(Args(split.begin() + 1, split.end()), args);
}

TEST(Text, WidenAndNarrowRoundTripUtf8) {
    // The length of 10 keeps the zero byte and what follows it; without it the string would end at
    // "nul".
    const std::string texts[] = {
        "", "ascii", "Grüße", "€ sign", "😀 outside the BMP", std::string("nul\0inside", 10)};
    for (const std::string& text : texts) EXPECT_EQ(narrow(widen(text)), text);
    EXPECT_EQ(widen("\xC3\xBC"), std::wstring(1, L'\u00FC'));
    EXPECT_EQ(widen("\xE2\x82\xAC").size(), 1u);
    // U+1F600 lies beyond 16 bits, so it takes a surrogate pair where wchar_t has two bytes, as on
    // Windows, and one unit elsewhere.
    EXPECT_EQ(widen("\xF0\x9F\x98\x80").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(Text, BadUtf8BecomesReplacementCharacters) {
    // A broken sequence gives one U+FFFD as a whole, not one per byte: the four bytes for a value
    // above U+10FFFF give a single mark. A good character right after it is kept, as the "z"
    // shows.
    const std::pair<std::string, std::wstring> cases[] = {
        {"a\xFFz", L"a\uFFFDz"},         {"\xC3", L"\uFFFD"},  // truncated at the end
        {"\xE2\x82z", L"\uFFFDz"},                             // truncated before an ASCII byte
        {"\xC0\xAF", L"\uFFFD"},                               // overlong slash
        {"\xED\xA0\x80", L"\uFFFD"},                           // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},                       // above U+10FFFF
        {"\x80x", L"\uFFFDx"},                                 // stray continuation byte
    };
    for (const auto& [bytes, wide] : cases) EXPECT_EQ(widen(bytes), wide);
    // A lone surrogate in wide text cannot be said in UTF-8.
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    // These three bytes are U+FFFD in UTF-8.
    EXPECT_EQ(narrow(lone), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick::platform
