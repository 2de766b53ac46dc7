// A notice's body as the Linux notification services get it: escaped markup that shows the text
// as written.
#include "services/core/notice_markup.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(NoticeMarkup, TagsAndReferencesShowAsWritten) {
    struct Case {
        const char* text;
        const char* body;
    };
    const Case cases[] = {
        {"<<NL>> Pro League", "&lt;&lt;NL&gt;&gt; Pro League"},
        {"Tom & Jerry's <b>", "Tom &amp; Jerry&apos;s &lt;b&gt;"},
        {"\"&amp;\"", "&quot;&amp;amp;&quot;"},
        {"Wraith has joined: Docks", "Wraith has joined: Docks"},
        {"Über ✓", "Über ✓"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(notice_body_markup(c.text), c.body) << c.text;
}

}  // namespace
}  // namespace tarnwick
