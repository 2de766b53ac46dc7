/*
 * Checks the way from a server's reply to the values the program shows. latin1_to_utf8 turns the
 * bytes into UTF-8, and parse_gamespy2_response splits the text at backslashes into keys and
 * values, trims them, gathers numbered player keys into a list and fills in defaults. The result
 * is a ServerRecord, an ordered set of keys with text, whole numbers or the player list as values.
 * The last tests build records by hand, to check merging and the typed reads, which must cope with
 * values that are missing or out of range.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/text_trim.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_record.h"

namespace tarnwick {
namespace {

// "name:score:ping" per player, ping left out when the entry has none.
std::string describe_players(const ServerRecord& record) {
    std::string out;
    for (const auto& player : record.players()) {
        if (!out.empty()) out += ",";
        // The name and the score are read with at(), which throws if either is missing, so a
        // listed player without both fails the test.
        out += player.at("player") + ":" + player.at("score");
        if (player.count("ping")) out += ":" + player.at("ping");
    }
    return out;
}

// Cy has a name but no score and is left out, while Bo lacks only a ping and stays.
TEST(GameSpy2Parse, DocumentedExample) {
    auto record = parse_gamespy2_response(
        "\\hostname\\My Server\\mapname\\Docks\\numplayers\\2\\maxplayers\\16\\password\\0"
        "\\player_0\\Ann\\score_0\\12\\ping_0\\40\\player_1\\Bo\\score_1\\3\\player_2\\Cy");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_text("hostname"), "My Server");
    EXPECT_EQ(record->get_text("mapname"), "Docks");
    EXPECT_EQ(record->get_int("numplayers"), 2);
    EXPECT_EQ(record->get_int("maxplayers"), 16);
    // Counts are stored as whole numbers, but the password flag stays text, even though "0" would
    // read as a number.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(*record->find("numplayers")));
    EXPECT_TRUE(std::holds_alternative<std::string>(*record->find("password")));
    EXPECT_EQ(record->get_text("password"), "0");
    EXPECT_EQ(describe_players(*record), "Ann:12:40,Bo:3");
    // The pings of single players must not become the server's own ping, and numbered keys go into
    // the player list instead of staying among the plain keys.
    EXPECT_FALSE(record->has("ping"));
    EXPECT_FALSE(record->has("ip"));
    EXPECT_FALSE(record->has("player_0"));
}

struct ParseCase {
    // Also used as the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string reply;
    std::map<std::string, std::string> expected;  // key -> get_text
    // In the form describe_players gives; empty means that no player may be listed.
    std::string players;
};

// Holds no state: each row of the table becomes a test of its own and parses its reply afresh.
class GameSpy2ParseCases : public testing::TestWithParam<ParseCase> {};

TEST_P(GameSpy2ParseCases, Reads) {
    const ParseCase& c = GetParam();
    auto record = parse_gamespy2_response(c.reply);
    ASSERT_TRUE(record) << c.reply;
    // The fallback "<absent>" doubles as an expected value: a row that names it requires the key
    // to be missing from the record.
    for (const auto& [key, value] : c.expected)
        EXPECT_EQ(record->get_text(key, "<absent>"), value) << key;
    EXPECT_EQ(describe_players(*record), c.players);
}

// Blanks of more than one byte in UTF-8, which a trim that knows only ASCII spaces would leave in
// place.
const std::string nbsp = "\xC2\xA0";
const std::string ideographic_space = "\xE3\x80\x80";

// An empty value still takes its place in the pairing, but counts as absent, so the fallback key
// or the default applies: an empty hostname gives way to servername, then to "Unknown". Player
// indexes are compared as numbers of any length. Thus 2 comes before 10, "007" pairs with "7", and
// 18446744073709551616, one more than 64 bits hold, still sorts before the 23-digit index. A score
// without a player name lists nobody.
INSTANTIATE_TEST_SUITE_P(
    Table, GameSpy2ParseCases,
    testing::Values(
        ParseCase{"empty_reply",
                  "",
                  {{"hostname", "Unknown"},
                   {"mapname", "Unknown"},
                   {"gametype", "Unknown"},
                   {"numplayers", "0"},
                   {"maxplayers", "0"},
                   {"password", "0"},
                   {"linux", "0"},
                   {"options", ""}},
                  ""},
        ParseCase{"only_backslashes", "\\\\\\", {{"hostname", "Unknown"}}, ""},
        ParseCase{"empty_hostname_falls_back_and_pairing_goes_on",
                  "\\hostname\\\\servername\\Alt\\mapname\\Docks",
                  {{"hostname", "Alt"}, {"servername", "Alt"}, {"mapname", "Docks"}},
                  ""},
        // The empty value is one piece, so the next pair still starts on a key.
        ParseCase{"empty_value_skipped",
                  "\\hostname\\\\mapname\\X",
                  {{"hostname", "Unknown"}, {"mapname", "X"}},
                  ""},
        ParseCase{"no_leading_and_many_trailing_backslashes",
                  "hostname\\A\\mapname\\B\\\\\\\\",
                  {{"hostname", "A"}, {"mapname", "B"}},
                  ""},
        ParseCase{
            "odd_last_piece_ignored", "\\hostname\\A\\dangling", {{"dangling", "<absent>"}}, ""},
        ParseCase{"fallback_keys",
                  "\\servername\\S\\map\\M\\gamemode\\openplaying",
                  {{"hostname", "S"},
                   {"mapname", "M"},
                   {"gametype", "openplaying"},
                   {"gamemode", "openplaying"}},
                  ""},
        ParseCase{"unicode_white_space_trimmed",
                  "\\ hostname\t\\" + nbsp + "Name " + ideographic_space + "\\mapname\\\r\nDocks\n",
                  {{"hostname", "Name"}, {"mapname", "Docks"}},
                  ""},
        ParseCase{"white_space_only_value_is_absent",
                  "\\hostname\\" + nbsp + " \\",
                  {{"hostname", "Unknown"}},
                  ""},
        ParseCase{"later_pair_replaces", "\\hostname\\A\\hostname\\B", {{"hostname", "B"}}, ""},
        ParseCase{"players_ordered_by_index_not_pair_order",
                  "\\player_10\\Ten\\score_10\\1\\player_2\\Two\\score_2\\2\\score_0\\5",
                  {},
                  "Two:2,Ten:1"},
        ParseCase{"leading_zeros_same_index", "\\player_007\\Bond\\score_7\\7", {}, "Bond:7"},
        ParseCase{"trailing_text_after_digits_ignored", "\\player_1x\\Al\\score_1y\\4", {}, "Al:4"},
        ParseCase{"index_beyond_64_bits_kept_and_ordered",
                  "\\player_99999999999999999999999\\Big\\score_99999999999999999999999\\1"
                  "\\player_18446744073709551616\\Mid\\score_18446744073709551616\\2",
                  {},
                  "Mid:2,Big:1"},
        ParseCase{"case_matters_and_no_digits_is_plain_key",
                  "\\Player_0\\X\\player_\\Y\\score_a\\Z",
                  {{"Player_0", "X"}, {"player_", "Y"}, {"score_a", "Z"}},
                  ""},
        ParseCase{"signed_counts",
                  "\\numplayers\\+3\\maxplayers\\-1",
                  {{"numplayers", "3"}, {"maxplayers", "-1"}},
                  ""},
        // The program sets these itself: a server cannot choose its address or country.
        ParseCase{"program_keys_not_taken_from_reply",
                  "\\ping\\5\\ip\\1.2.3.4\\port\\7\\country\\Fake\\country_code\\zz"
                  "\\country_name\\Fake",
                  {{"ping", "<absent>"},
                   {"ip", "<absent>"},
                   {"port", "<absent>"},
                   {"country", "<absent>"},
                   {"country_code", "<absent>"},
                   {"country_name", "<absent>"}},
                  ""},
        ParseCase{"other_keys_kept",
                  "\\gamever\\FEAR v1.08\\options\\a=1",
                  {{"gamever", "FEAR v1.08"}, {"options", "a=1"}},
                  ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// A count that is missing defaults to 0, but one that is present and unreadable refuses the reply,
// so callers get no record at all. Trimming does not rescue " 1 2", as the inner space remains.
TEST(GameSpy2Parse, MalformedCountRejectsWholeReply) {
    for (const char* reply : {"\\numplayers\\two", "\\maxplayers\\1.5", "\\numplayers\\ 1 2",
                              "\\numplayers\\0x10", "\\maxplayers\\99999999999999999999999"}) {
        EXPECT_FALSE(parse_gamespy2_response(reply)) << reply;
    }
}

// Keys from the reply come first, in the order they arrived; the known keys it lacked follow.
// mapname was sent, so it keeps its second place and is not added again.
TEST(GameSpy2Parse, KeysKeepReplyOrderThenKnownKeys) {
    auto record = parse_gamespy2_response("\\zeta\\1\\mapname\\M\\alpha\\2");
    ASSERT_TRUE(record);
    std::vector<std::string> expected{"zeta",     "mapname",    "alpha",      "hostname",
                                      "gametype", "numplayers", "maxplayers", "password",
                                      "linux",    "players",    "options"};
    EXPECT_EQ(record->keys(), expected);
}

TEST(Latin1, EveryByteDecodes) {
    std::string all;
    // The counter is an int because a char could never reach 256, and the loop would not end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8 = latin1_to_utf8(all);
    // The 128 ASCII values stay one byte each and the other 128 take two, 384 in all.
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(latin1_to_utf8("J\xF6rg\xA0"), "J\xC3\xB6rg\xC2\xA0");
    // A no-break space byte on the wire is trimmed like any blank.
    auto record = parse_gamespy2_response(latin1_to_utf8("\\hostname\\\xA0J\xF6rg\xA0"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_text("hostname"), "J\xC3\xB6rg");
}

TEST(TextTrim, UnicodeSpaceOnlyAtEnds) {
    // The no-break space between the letters stays; only the blanks before "a" and after "b" go.
    EXPECT_EQ(trim_unicode_space(nbsp + " a" + nbsp + "b \t" + ideographic_space),
              "a" + nbsp + "b");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x83x\xE2\x80\xA8"), "x");  // em space, line separator
    EXPECT_EQ(trim_unicode_space("\xC2"), "\xC2");                    // broken UTF-8 is kept
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not blank
    EXPECT_EQ(trim_unicode_space(" \n "), "");
}

// Merging lays the newer record over the older one: keys in both take the new value but keep their
// old place, keys only in the old one stay, and new keys go to the end. That is why the country
// survives a server going offline and numplayers comes last.
TEST(ServerRecordApi, MergeAndOfflineMarker) {
    ServerRecord old_record;
    old_record.set("hostname", "A");
    old_record.set("ping", 40);
    old_record.set("country_code", "de");
    old_record.set_players({{{"player", "Ann"}, {"score", "1"}}});

    ServerRecord offline;
    // The marker is text in a key that otherwise holds a number, so get_int gives nothing
    // afterwards and callers cannot take it for a ping.
    offline.set("ping", std::string(OFFLINE_PING));
    offline.set("numplayers", 0);
    // An empty list is still a value: it replaces the old players, where leaving the key out would
    // keep Ann.
    offline.set_players({});
    old_record.merge(offline);

    EXPECT_EQ(old_record.get_text("ping"), "OFFLINE");
    EXPECT_FALSE(old_record.get_int("ping"));
    EXPECT_EQ(old_record.get_text("country_code"), "de");
    EXPECT_TRUE(old_record.players().empty());
    EXPECT_EQ(old_record.keys(), (std::vector<std::string>{"hostname", "ping", "country_code",
                                                           "players", "numplayers"}));
    EXPECT_EQ(old_record.get_text("missing", "fallback"), "fallback");
    // The key exists but holds a list, not text, so the fallback is returned as if it were
    // missing.
    EXPECT_EQ(old_record.get_text("players", "n/a"), "n/a");
    EXPECT_TRUE(old_record.erase("hostname"));
    EXPECT_FALSE(old_record.has("hostname"));
}

// Both ends of the 64-bit range are read, and one past the top is refused, not wrapped or clamped.
// No blanks are trimmed here, so "1 " fails; digits of other scripts fail too.
TEST(ServerRecordApi, WholeNumbers) {
    EXPECT_EQ(parse_whole_number("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_whole_number("9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(parse_whole_number("9223372036854775808"));
    for (const char* bad : {"", "+", "-", "1 ", "1_000", "٣"})
        EXPECT_FALSE(parse_whole_number(bad)) << bad;
}

// What each typed read makes of a record: the keys servers send, as they send them or not at all.
TEST(ServerRecordApi, TypedReadsOfTheKnownKeys) {
    struct Case {
        // Values are set as text, counts included, so the typed reads have to convert them.
        std::vector<std::pair<std::string, std::string>> keys;
        bool locked;
        bool linux_server;
        std::optional<int> port;
        // Needs both a non-empty ip and a port in range; the third row has an ip but port 70000,
        // so it has no address.
        bool address;
        std::string address_key;
        std::int64_t players;
        std::int64_t capacity;
        bool full;
        bool offline;
    };
    // Only "1" sets the password and linux flags here; "true" and "yes" do not. Counts are held
    // between 0 and MAX_PLAYER_COUNT: -4 players become 0, while 99999 and 5000 both become the
    // maximum, which makes that server full. A capacity of 0 means unknown, not full, so 0 of 0 is
    // not at capacity.
    const std::vector<Case> cases{
        {{}, false, false, std::nullopt, false, ":", 0, 0, false, false},
        {{{"ip", "10.0.0.1"},
          {"port", "27888"},
          {"password", "1"},
          {"linux", "1"},
          {"numplayers", "16"},
          {"maxplayers", "16"}},
         true,
         true,
         27888,
         true,
         "10.0.0.1:27888",
         16,
         16,
         true,
         false},
        {{{"ip", "10.0.0.1"},
          {"port", "70000"},
          {"password", "0"},
          {"linux", "yes"},
          {"numplayers", "3"},
          {"maxplayers", "16"},
          {"ping", "OFFLINE"}},
         false,
         false,
         std::nullopt,
         false,
         "10.0.0.1:70000",
         3,
         16,
         false,
         true},
        {{{"port", "27888"}, {"password", "true"}, {"numplayers", "-4"}, {"maxplayers", "0"}},
         false,
         false,
         27888,
         false,
         ":27888",
         0,
         0,
         false,
         false},
        {{{"ip", ""}, {"port", "x"}, {"numplayers", "99999"}, {"maxplayers", "5000"}},
         false,
         false,
         std::nullopt,
         false,
         ":x",
         MAX_PLAYER_COUNT,
         MAX_PLAYER_COUNT,
         true,
         false},
    };
    for (const Case& c : cases) {
        ServerRecord record;
        // Lists the row's keys and values, so that a failure shows which record it came from.
        std::string shown;
        for (const auto& [key, value] : c.keys) {
            record.set(key, value);
            shown += key + "=" + value + " ";
        }
        EXPECT_EQ(is_locked(record), c.locked) << shown;
        EXPECT_EQ(is_linux_server(record), c.linux_server) << shown;
        EXPECT_EQ(server_port(record), c.port) << shown;
        EXPECT_EQ(has_address(record), c.address) << shown;
        EXPECT_EQ(server_address_key(record), c.address_key) << shown;
        EXPECT_EQ(num_players(record), c.players) << shown;
        EXPECT_EQ(max_players(record), c.capacity) << shown;
        EXPECT_EQ(at_capacity(record), c.full) << shown;
        EXPECT_EQ(is_offline(record), c.offline) << shown;
    }

    // With nothing set, each read gives its fallback: the one passed in, used for both halves of
    // the address key, or a fixed one such as "un" for the country.
    ServerRecord bare;
    EXPECT_EQ(server_name(bare, "Unknown"), "Unknown");
    EXPECT_EQ(server_address_key(bare, "N/A"), "N/A:N/A");
    EXPECT_EQ(country_code(bare), "un");
    EXPECT_EQ(player_name({{"score", "3"}}), "");
    EXPECT_EQ(player_name({{"player", "Ann"}}), "Ann");
}

}  // namespace
}  // namespace tarnwick
