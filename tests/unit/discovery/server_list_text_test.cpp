/*
 * Checks the parsers that turn a master list and a server cache text into address sets, and the
 * writer of the cache text. The parsed sets are flattened to one line by a helper, so a single
 * string comparison covers content, order and duplicates. The two parsers have separate tables
 * because their rules differ, for instance on signed ports and on blanks next to the colon. The
 * last test checks the limit on a very long list and the log line that reports it.
 */
#include <gtest/gtest.h>

#include "services/discovery/server_discovery.h"

namespace tarnwick {
namespace {

// Follows the set's order, so expected strings are sorted by host text and then port, not in input
// order. An empty set gives an empty string.
std::string joined(const AddressSet& addresses) {
    std::string out;
    for (const auto& a : addresses) out += (out.empty() ? "" : " ") + a.text();
    return out;
}

struct TextCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and use
    // letters, digits and underscores.
    const char* name;
    std::string text;
    std::string expected;
};

class MasterListText : public testing::TestWithParam<TextCase> {};
TEST_P(MasterListText, Parses) {
    EXPECT_EQ(joined(parse_master_list(GetParam().text)), GetParam().expected);
}

// Ports from 1 to 65535 pass, and a bad line is skipped without losing the lines after it. A host
// label may have 63 characters; the one with 64 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MasterListText,
    testing::Values(
        TextCase{"plain", "1.2.3.4:27888\n5.6.7.8:27889\n", "1.2.3.4:27888 5.6.7.8:27889"},
        TextCase{"crlf_and_blanks", "  \r\n 1.2.3.4 : 27888 \r\n\r\n", "1.2.3.4:27888"},
        TextCase{"lines_without_colon_ignored", "<html>\nservers\n1.2.3.4:1\n", "1.2.3.4:1"},
        TextCase{"three_parts_skipped", "1.2.3.4:1:2\n5.6.7.8:3", "5.6.7.8:3"},
        TextCase{"port_not_a_number_skipped", "1.2.3.4:abc\n1.2.3.4:12a\n1.2.3.4:5", "1.2.3.4:5"},
        TextCase{"signed_port_read", "1.2.3.4:+27888", "1.2.3.4:27888"},
        TextCase{"unusable_port_or_host_skipped",
                 "1.2.3.4:0\n1.2.3.4:65536\n1.2.3.4:-1\n:27888\n9.9.9.9:65535", "9.9.9.9:65535"},
        TextCase{"duplicates_once_ports_apart", "1.2.3.4:1\n1.2.3.4:1\n1.2.3.4:2",
                 "1.2.3.4:1 1.2.3.4:2"},
        TextCase{"host_names_and_ipv4_only",
                 "../../etc:80\n1.2.3.4/x:1\nho st:1\n-bad.example:1\nbad-.example:1\n"
                 "a..b:1\n256.1.1.1:1\n1.2.3:1\n1.2.3.4.5:1\n\x01host:1\n"
                 "fear.example-host.org:27888\n10.0.0.1:2\nlocalhost:3",
                 "10.0.0.1:2 fear.example-host.org:27888 localhost:3"},
        TextCase{"overlong_names_skipped",
                 std::string(70000, 'a') + ":1\n" + std::string(64, 'b') + ".org:1\n" +
                     std::string(63, 'c') + ".org:1",
                 std::string(63, 'c') + ".org:1"},
        TextCase{"empty", "", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

class ServerCacheText : public testing::TestWithParam<TextCase> {};
TEST_P(ServerCacheText, Parses) {
    EXPECT_EQ(joined(parse_server_cache(GetParam().text)), GetParam().expected);
}

// Stricter than the master list: blanks may surround the line but not the port, and "+1" is
// refused. "a:b:1" splits at the first colon, leaving "b:1", which is no number. The 21-digit port
// must be refused, not wrapped into range.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerCacheText,
    testing::Values(TextCase{"lf", "1.2.3.4:27888\n5.6.7.8:1\n", "1.2.3.4:27888 5.6.7.8:1"},
                    TextCase{"crlf_and_cr", "1.2.3.4:1\r\n5.6.7.8:2\r9.9.9.9:3",
                             "1.2.3.4:1 5.6.7.8:2 9.9.9.9:3"},
                    TextCase{"surrounding_blanks_read", "  1.2.3.4:27888 \t\n", "1.2.3.4:27888"},
                    TextCase{"empty_host_or_port_ignored", ":27888\n1.2.3.4:\n", ""},
                    TextCase{"port_with_non_digits_ignored",
                             "1.2.3.4:+1\n1.2.3.4:1 2\n1.2.3.4: 3\n1.2.3.4:x", ""},
                    TextCase{"split_at_first_colon", "a:b:1\n", ""},
                    TextCase{"port_out_of_range_ignored",
                             "1.2.3.4:0\n1.2.3.4:65536\n1.2.3.4:099999999999999999999", ""},
                    TextCase{"paths_ignored", "../../etc:80\nC:\\x:1\n1.2.3.4:1", "1.2.3.4:1"},
                    TextCase{"no_colon_ignored", "garbage\n\n", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(ServerCacheText, WrittenSortedByHostTextThenPort) {
    AddressSet addresses{{"9.1.1.1", 5}, {"10.0.0.1", 27889}, {"10.0.0.1", 3}, {"100.0.0.1", 1}};
    std::string nl(CACHE_LINE_ENDING);
    EXPECT_EQ(format_server_cache(addresses),
              "10.0.0.1:3" + nl + "10.0.0.1:27889" + nl + "100.0.0.1:1" + nl + "9.1.1.1:5" + nl);
    EXPECT_EQ(parse_server_cache(format_server_cache(addresses)), addresses);
    EXPECT_EQ(format_server_cache({}), "");
}

TEST(MasterListText, AHundredThousandAddressesAreCutToTheFirstTenThousand) {
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + ":27888\n";
    testing::internal::CaptureStdout();
    const AddressSet addresses = parse_master_list(body);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(addresses.size(), MAX_SEARCH_ADDRESSES);
    EXPECT_TRUE(addresses.count({"10.0.0.0", 27888}));
    EXPECT_TRUE(addresses.count({"10.0.39.15", 27888}));  // the 10,000th line
    EXPECT_FALSE(addresses.count({"10.0.39.16", 27888}));
    // The log names the number left out: 100000 less the 10000 kept.
    EXPECT_NE(log.find("90000 addresses"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick
