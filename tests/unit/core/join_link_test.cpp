// Join links and "--connect" addresses: what is read as a server and what is refused.
#include "services/core/join_link.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(JoinLink, AddressesAreDottedIpv4AndAPortAndNothingElse) {
    const struct {
        // A std::string so that a zero byte can stand inside the text. The row that has one must
        // be refused as a whole, not read as far as that byte.
        std::string text;
        std::optional<JoinAddress> address;
    } cases[] = {
        {"203.0.113.5:27888", JoinAddress{"203.0.113.5", 27888}},
        {"0.0.0.0:1", JoinAddress{"0.0.0.0", 1}},
        {"255.255.255.255:65535", JoinAddress{"255.255.255.255", 65535}},
        {"10.0.0.1:0", std::nullopt},
        {"10.0.0.1:65536", std::nullopt},
        {"10.0.0.1:99999999999", std::nullopt},
        {"10.0.0.1:027888", std::nullopt},
        {"10.0.0.1:+27888", std::nullopt},
        {"10.0.0.1:-1", std::nullopt},
        {"10.0.0.1:", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {"", std::nullopt},
        {"256.0.0.1:27888", std::nullopt},
        {"010.0.0.1:27888", std::nullopt},
        {"0x7f.0.0.1:27888", std::nullopt},
        {"127.1:27888", std::nullopt},
        {"1.2.3.4.5:27888", std::nullopt},
        {"1..3.4:27888", std::nullopt},
        {"1.2.3.:27888", std::nullopt},
        {" 1.2.3.4:27888", std::nullopt},
        {"1.2.3.4:27888 ", std::nullopt},
        {"1.2.3.4 :27888", std::nullopt},
        {"[::1]:27888", std::nullopt},
        {"::1:27888", std::nullopt},
        {"fear.example.org:27888", std::nullopt},
        {"localhost:27888", std::nullopt},
        {std::string("1.2.3.4\0:27888", 14), std::nullopt},
        {"1.2.3.4:27888" + std::string(300, ' '), std::nullopt},
        {"\xd9\xa1.2.3.4:27888", std::nullopt},  // an Arabic-Indic digit one
    };
    for (const auto& c : cases) {
        const JoinTarget target = parse_join_address(c.text);
        EXPECT_EQ(target.address, c.address) << testing::PrintToString(c.text);
        // Exactly one of the two is set: an address without an error, or an error without an
        // address.
        EXPECT_EQ(target.error.empty(), c.address.has_value()) << testing::PrintToString(c.text);
    }
}

// Nothing in the link is decoded or skipped: "%3A" does not count as a colon, and a user name,
// query or fragment refuses the whole link, not just that part. A link therefore cannot bring
// along a password.
TEST(JoinLink, LinksAreReadAsStrictlyAsAddresses) {
    const JoinAddress server{"203.0.113.5", 27888};
    const struct {
        std::string link;
        std::optional<JoinAddress> address;
    } cases[] = {
        {"tarnwick://join/203.0.113.5:27888", server},
        // The scheme and "join" in any case (browsers may change the scheme's); one slash after.
        {"TARNWICK://JOIN/203.0.113.5:27888", server},
        {"Tarnwick://Join/203.0.113.5:27888", server},
        {"tarnwick://join/203.0.113.5:27888/", server},
        {"tarnwick://join/203.0.113.5:27888//", std::nullopt},
        {"tarnwick://join/203.0.113.5:27888?password=x", std::nullopt},
        {"tarnwick://join/203.0.113.5:27888/?x", std::nullopt},
        {"tarnwick://join/203.0.113.5:27888#top", std::nullopt},
        {"tarnwick://join/203.0.113.5%3A27888", std::nullopt},
        {"tarnwick://join/user@203.0.113.5:27888", std::nullopt},
        {"tarnwick://join/203.0.113.5", std::nullopt},
        {"tarnwick://join/203.0.113.5:0", std::nullopt},
        {"tarnwick://join/203.0.113.5:65536", std::nullopt},
        {"tarnwick://join/[2001:db8::1]:27888", std::nullopt},
        {"tarnwick://join/fear.example.org:27888", std::nullopt},
        {"tarnwick://join/", std::nullopt},
        {"tarnwick://join", std::nullopt},
        {"tarnwick://203.0.113.5:27888", std::nullopt},
        {"tarnwick:join/203.0.113.5:27888", std::nullopt},
        {"tarnwick://spectate/203.0.113.5:27888", std::nullopt},
        {"http://join/203.0.113.5:27888", std::nullopt},
        {" tarnwick://join/203.0.113.5:27888", std::nullopt},
        {"tarnwick://join/203.0.113.5:27888\n", std::nullopt},
        {"tarnwick://join/203.0.113.5:27888" + std::string(1000, '/'), std::nullopt},
        {"tarnwick://join/" + std::string(100000, '1'), std::nullopt},
    };
    for (const auto& c : cases) {
        const JoinTarget target = parse_join_link(c.link);
        // Only the first 80 characters are printed, as one row is over 100000 long; PrintToString
        // makes control characters visible.
        const std::string shown = testing::PrintToString(c.link.substr(0, 80));
        EXPECT_EQ(target.address, c.address) << shown;
        EXPECT_EQ(target.error.empty(), c.address.has_value()) << shown;
        // The player reads the error: one bounded line.
        EXPECT_LT(target.error.size(), 300u) << shown;
        // Matters most for the row ending in a line feed, which must not reach the message as it
        // is, though messages quote their input.
        EXPECT_EQ(target.error.find('\n'), std::string::npos) << shown;
    }
}

// These texts are compared word for word, so a change of wording has to be made here too.
TEST(JoinLink, ErrorsSayWhatIsWrong) {
    EXPECT_EQ(parse_join_address("").error, "No server address was given.");
    EXPECT_EQ(parse_join_address("1.2.3.4").error,
              "The server address \"1.2.3.4\" has no port; write it as 203.0.113.5:27888.");
    // The four numbers are fine here, so the message names the port alone; 65536 is the first
    // value past the range.
    EXPECT_EQ(parse_join_address("1.2.3.4:65536").error,
              "The port of the server address \"1.2.3.4:65536\" is not a number from 1 to 65535.");
    EXPECT_EQ(parse_join_address("fear.example.org:27888").error,
              "The server address \"fear.example.org:27888\" is not an IPv4 address: four "
              "numbers from 0 to 255 and a port, such as 203.0.113.5:27888.");
    // The message quotes the whole link, not only the address part, and shows the right form with
    // an example.
    EXPECT_EQ(parse_join_link("tarnwick://join/1.2.3.4:27888?x=1").error,
              "The link \"tarnwick://join/1.2.3.4:27888?x=1\" is not a join link; it should read "
              "tarnwick://join/203.0.113.5:27888.");
    // Three hundred letters are no join link either, so this message shows that the length is
    // checked before the form. The long text is not quoted back.
    EXPECT_EQ(parse_join_link(std::string(300, 'a')).error, "The join link is too long.");
}

// make_join_link writes only what parse_join_link accepts. For anything else it returns an empty
// string, which callers have to check before offering the link.
TEST(JoinLink, TheCopiedLinkIsReadBackAndCarriesOnlyTheAddress) {
    const std::string link = make_join_link("198.51.100.7", 27890);
    EXPECT_EQ(link, "tarnwick://join/198.51.100.7:27890");
    EXPECT_EQ(parse_join_link(link).address, (JoinAddress{"198.51.100.7", 27890}));
    // What a link cannot carry gives none.
    EXPECT_EQ(make_join_link("fear.example.org", 27888), "");
    EXPECT_EQ(make_join_link("198.51.100.7", 0), "");
    EXPECT_EQ(make_join_link("198.51.100.7:1", 27888), "");
    EXPECT_EQ(make_join_link("", 27888), "");
}

}  // namespace
}  // namespace tarnwick
