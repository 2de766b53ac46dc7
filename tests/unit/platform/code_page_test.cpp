// Conversions between UTF-8 and the Windows code pages: exact both ways, none where a code page
// cannot hold the text or the bytes are not text in it.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {
namespace {

TEST(CodePage, TextRoundTripsThroughEachCodePage) {
    struct Case {
        unsigned code_page;
        std::string utf8;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {1251, "\xD0\x9B\xD0\xB5\xD0\xB2 \xD0\x81\xD0\xB6", "\xCB\xE5\xE2 \xA8\xE6"},  // Лев Ёж
        {1252, "Caf\xC3\xA9 \xE2\x82\xAC\xC5\x93", "Caf\xE9 \x80\x9C"},  // Café €œ
        {437, "\xC3\xA9\xE2\x95\x94", "\x82\xC9"},                       // é╔
        {866, "\xD0\x9B\xD0\xB5\xD0\xB2", "\x8B\xA5\xA2"},               // Лев
        {932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},           // 日本
        {CODE_PAGE_UTF8, "\xD0\x9B \xF0\x9F\x98\x80", "\xD0\x9B \xF0\x9F\x98\x80"},
        {1251, "plain ASCII", "plain ASCII"},
        {1252, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_page);
        EXPECT_EQ(utf8_to_code_page(c.utf8, c.code_page), c.bytes);
        EXPECT_EQ(code_page_to_utf8(c.bytes, c.code_page), c.utf8);
    }
}

TEST(CodePage, WhatACodePageCannotHoldGivesNone) {
    struct Case {
        const char* what;
        unsigned code_page;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"Cyrillic in Western", 1252, "\xD0\x9B\xD0\xB5\xD0\xB2"},
        {"CJK in Cyrillic", 1251, "\xE4\xB8\x80"},
        {"euro sign in the old DOS page", 437, "\xE2\x82\xAC"},
        // Windows would put "A" for "Ā" without the no-best-fit rule.
        {"no look-alike letter", 1252, "\xC4\x80"},
        {"not UTF-8", 1252, "Caf\xE9"},
        {"unknown code page", 12345, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_to_code_page(c.utf8, c.code_page), std::nullopt) << c.what;

    EXPECT_EQ(code_page_to_utf8("\x93", 932), std::nullopt) << "a lead byte without its second";
    EXPECT_EQ(code_page_to_utf8("\xC3(", CODE_PAGE_UTF8), std::nullopt);
    EXPECT_EQ(code_page_to_utf8("\xED\xA0\x80", CODE_PAGE_UTF8), std::nullopt) << "a surrogate";
    EXPECT_EQ(code_page_to_utf8("abc", 12345), std::nullopt);
}

TEST(CodePage, OemConversionUsesTheOemCodePage) {
    for (const std::string text : {"plain", "\xC3\xA9", "\xE4\xB8\x80", "bad\xFF"})
        EXPECT_EQ(utf8_to_oem(text), utf8_to_code_page(text, oem_code_page())) << text;
}

}  // namespace
}  // namespace tarnwick::platform
