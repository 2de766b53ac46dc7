/*
 * Checks a JSON parser that refuses documents nested deeper than a given limit and reports failure
 * as an empty result with an optional reason. Arrays and objects both count as one level, a bare
 * value counts as none, and brackets inside strings do not count. The inputs sit on both sides of
 * the limit, because a count that is off by one or loses track of a string's end would show only
 * there.
 */
#include "net/json_util.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::net {
namespace {

// Gives valid JSON of exactly this depth: nested(3) is "[[[]]]", three levels with an empty array
// innermost.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonLimited, ParsesDocumentsWithinTheLimit) {
    // Starts non-empty to show that a successful parse clears the caller's error text.
    std::string error = "stale";
    const auto value = parse_json_limited(R"({"ip":"1.2.3.4","list":[1,{"a":null}]})", 64, &error);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)["ip"], "1.2.3.4");
    EXPECT_TRUE(error.empty());

    EXPECT_TRUE(parse_json_limited(nested(64)).has_value());
    // A bare number opens no bracket, so it passes even a limit of 0.
    EXPECT_TRUE(parse_json_limited("42", 0).has_value());
    EXPECT_TRUE(parse_json_limited(R"({"a":{"b":{}}})", 3).has_value());
}

TEST(JsonLimited, RefusesDeeperNestingBeforeBuilding) {
    std::string error;
    EXPECT_FALSE(parse_json_limited(nested(65), 64, &error).has_value());
    EXPECT_NE(error.find("deeper than 64"), std::string::npos);
    // Far too deep to build or copy safely; must be refused at once.
    EXPECT_FALSE(parse_json_limited(nested(1000000)).has_value());
    EXPECT_FALSE(parse_json_limited(std::string(1000000, '[')).has_value());
    // The object adds a level of its own: 1 + 3 is over the limit of 3, while 1 + 2 below just
    // fits.
    EXPECT_FALSE(parse_json_limited("{\"a\":" + nested(3) + "}", 3).has_value());
    EXPECT_TRUE(parse_json_limited("{\"a\":" + nested(2) + "}", 3).has_value());
}

TEST(JsonLimited, BracketsInsideStringsDoNotCount) {
    // The escaped quote in the middle must not end the string, or the 100 braces after it would
    // count. Decoded, the text has 100 + 1 + 100 = 201 characters.
    const std::string text = "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]";
    const auto value = parse_json_limited(text, 1);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value)[0].get<std::string>().size(), 201u);
    // An escaped backslash ends the escape, so the quote after it closes the string.
    EXPECT_FALSE(parse_json_limited(R"(["\\", [[]]])", 2).has_value());
    EXPECT_TRUE(parse_json_limited(R"(["\\", [[]]])", 3).has_value());
}

TEST(JsonLimited, InvalidInputIsNoneWithAReason) {
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"unterminated", "]]]"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parse_json_limited(text, 64, &error).has_value());
        EXPECT_FALSE(error.empty());
    }
    // The explicit length keeps the zero byte in the view. A parser that stopped there would
    // accept "[1]" and miss the rest.
    EXPECT_FALSE(parse_json_limited(std::string_view("[1]\0[", 5)).has_value());
    EXPECT_FALSE(parse_json_limited(std::string_view("\"a\0b\"", 5)).has_value());
}

}  // namespace
}  // namespace tarnwick::net
