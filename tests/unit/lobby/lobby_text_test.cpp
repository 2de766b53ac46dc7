#include "services/lobby/lobby_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "host.h"
#include "services/lobby/html_entities.h"

namespace tarnwick {
namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        test::set_env("TZ", zone);
        test::reread_time_zone();
    }
    ~ScopedTimeZone() {
        if (old_)
            test::set_env("TZ", *old_);
        else
            test::unset_env("TZ");
        test::reread_time_zone();
    }

  private:
    std::optional<std::string> old_;
};

TEST(LobbyTimestamp, FormatsLocalTime) {
    {
        ScopedTimeZone zone("UTC0");
        EXPECT_EQ(format_lobby_timestamp(1709672820), "2024/03/05 21:07");
        EXPECT_EQ(format_lobby_timestamp(0), "1970/01/01 00:00");
        // Windows' C runtime has no local time before 1970: the placeholder shows instead.
        EXPECT_EQ(format_lobby_timestamp(-1),
                  test::ON_WINDOWS ? "----/--/-- --:--" : "1969/12/31 23:59");
    }
    {
        // Half-hour offsets and the date change with them.
        ScopedTimeZone zone("IST-5:30");
        EXPECT_EQ(format_lobby_timestamp(1709672820), "2024/03/06 02:37");
        EXPECT_EQ(format_lobby_timestamp(0), "1970/01/01 05:30");
    }
}

TEST(LobbyTimestamp, UnknownOrUnshowableTimeGivesPlaceholder) {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(format_lobby_timestamp(std::nullopt), UNKNOWN_LOBBY_TIMESTAMP);
    EXPECT_EQ(format_lobby_timestamp(std::numeric_limits<std::int64_t>::max()),
              UNKNOWN_LOBBY_TIMESTAMP);
    EXPECT_EQ(format_lobby_timestamp(std::numeric_limits<std::int64_t>::min()),
              UNKNOWN_LOBBY_TIMESTAMP);
}

TEST(HtmlReferences, DecodesAsAnHtmlParserDoes) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"it&#039;s &quot;GG&quot;", "it's \"GG\""},
        {"&#x27;&#X27;&#39", "'''"},
        {"Caf&eacute; &euro;5", "Caf\u00e9 \u20ac5"},
        {"&#128512;", "\U0001F600"},
        // References are decoded once, not again in their result.
        {"&amp;lt;", "&lt;"},
        // Names of several code points, and the longest name in the list.
        {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        // Old names also stand without ";", the longest fitting one winning; newer ones do not.
        {"&amp fish", "& fish"},
        {"&ampx", "&x"},
        {"&notit;", "\u00ACit;"},
        {"&notin;", "\u2209"},
        {"&Abreve", "&Abreve"},
        // Not references: left alone.
        {"&bogus; & &; &#; &#x; &#xg; a&&b", "&bogus; & &; &#; &#x; &#xg; a&&b"},
        {"fish & chips &", "fish & chips &"},
        // Numeric references HTML refuses become U+FFFD; 0x80..0x9F are Windows-1252.
        {"&#0;|&#xD800;|&#x110000;|&#99999999999999999999999;", "\uFFFD|\uFFFD|\uFFFD|\uFFFD"},
        {"&#128;&#x99;&#150;", "\u20AC\u2122\u2013"},
        {"&#x81;", "\u0081"},
        // Bytes that are not UTF-8 pass through untouched.
        {"\xff&amp;\xfe", "\xff&\xfe"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_html_references(c.input), c.expected) << c.input;
}

TEST(HtmlReferences, TableIsCompleteAndSorted) {
    // Every HTML5 name (2231 spellings, 2125 names once the ones also valid without ";" are
    // merged); the lookup needs them in byte order.
    ASSERT_EQ(HTML_ENTITY_COUNT, 2125u);
    int legacy = 0;
    for (std::size_t i = 0; i < HTML_ENTITY_COUNT; ++i) {
        if (i > 0) {
            EXPECT_LT(HTML_ENTITIES[i - 1].name, HTML_ENTITIES[i].name);
        }
        if (HTML_ENTITIES[i].legacy) ++legacy;
        const std::string reference = "&" + std::string(HTML_ENTITIES[i].name) + ";";
        EXPECT_EQ(decode_html_references(reference), HTML_ENTITIES[i].value) << reference;
    }
    EXPECT_EQ(legacy, 106);
}

}  // namespace
}  // namespace tarnwick
