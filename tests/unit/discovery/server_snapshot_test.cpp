/*
 * Builds server records in memory, sends them through format_snapshot and parse_snapshot, and
 * expects the same records back. Two builders supply the data: sample_record gives an ordinary
 * server, odd_record one full of bytes and numbers that are hard to keep in JSON. A table of
 * damaged texts checks the opposite direction, where parsing must give none and a reason. The
 * SnapshotFile tests repeat both directions through save_snapshot and load_snapshot on a real
 * folder, counting log lines and left-over files. The last tests cover query_order, which takes
 * address sets of the type snapshot_addresses returns and decides who is asked first.
 */
#include "services/discovery/server_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "services/discovery/server_discovery.h"
#include "services/discovery/server_search.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A record as a server and a window make it, with keys out of alphabetical order.
ServerRecord sample_record(const std::string& name, int port) {
    ServerRecord r;
    r.set("hostname", name);
    r.set("mapname", "Docks");
    r.set("numplayers", 2);
    r.set("maxplayers", 16);
    r.set("password", "0");
    r.set("options", "");
    // The second player has no ping, so players of one list need not share the same fields.
    r.set_players({{{"player", "Ann"}, {"score", "12"}, {"ping", "40"}},
                   {{"player", "Bo"}, {"score", "-3"}}});
    // The ping is an integer here and a text in odd_record, so both kinds pass through the same
    // key.
    r.set("ping", 57);
    r.set("ip", "203.0.113.7");
    r.set("port", port);
    r.set("country_code", "de");
    r.set("country", "Germany");
    return r;
}

// Bytes a server may send that are not valid UTF-8, and some that are.
const std::vector<std::string> ODD_TEXTS = {
    std::string("\xff\xfe", 2),          // never in UTF-8
    std::string("a\x80z", 3),            // lone continuation byte
    std::string("\xc0\xaf", 2),          // overlong '/'
    std::string("\xed\xa0\x80", 3),      // surrogate half
    std::string("\xf4\x90\x80\x80", 4),  // past U+10FFFF
    std::string("end\xe2\x82", 5),       // cut-off sequence
    std::string("nul\0inside", 10),      // valid, but a NUL
    "J\xc3\xb6rg \xf0\x9f\x98\x80",      // valid multi-byte
    "{\"base64\":\"AA==\"}",             // looks like our own escape
    "",
};

// Stores the odd texts as values under k0 to k9, then adds what they leave out: an odd key, the
// ends of the integer range, odd player fields and an empty list.
ServerRecord odd_record() {
    ServerRecord r;
    for (std::size_t i = 0; i < ODD_TEXTS.size(); ++i) r.set("k" + std::to_string(i), ODD_TEXTS[i]);
    // The explicit length counts the raw byte. Keys need the same escape as values, since this one
    // is not valid UTF-8 either.
    r.set(std::string("key\xff", 4), "value of an odd key");
    r.set("42", "42");  // a number as text stays text
    r.set("ping", std::string(OFFLINE_PING));
    // Both ends of the 64-bit range must come back exactly. A reader that went through double
    // would turn 9223372036854775807 into 9223372036854775808.
    r.set("min", std::int64_t{INT64_MIN});
    r.set("max", std::int64_t{INT64_MAX});
    r.set("zero", 0);
    // The literal is split after \xa7 because the c that follows is a hex digit and would be read
    // as part of the escape. The last player has no fields at all and must still count as a
    // player.
    r.set_players({{{"player", std::string("\xa7"
                                           "cRed",
                                           5)},
                    {"score", "1"},
                    {std::string("\x01\xff", 2), std::string("\x80", 1)}},
                   {}});
    // A list under a key other than "players", and an empty one: it must come back as a list with
    // nothing in it, not as an empty text or an absent key.
    r.set_value("empty list", RecordValue(PlayerList{}));
    return r;
}

// Covers an ordinary, an odd and an empty record in one snapshot, so a mix-up between neighbouring
// records would show as well.
TEST(ServerSnapshot, RecordsRoundTripExactly) {
    ServerSnapshot snapshot{1712345678, {sample_record("My Server", 27888), odd_record(), {}}};
    const std::string text = format_snapshot(snapshot);
    std::string error;
    auto back = parse_snapshot(text, &error);
    // Stops here on failure, since the lines below dereference the result; the parser's reason is
    // printed with it.
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->searched_at, 1712345678);
    ASSERT_EQ(back->servers.size(), 3u);
    EXPECT_EQ(back->servers[0], snapshot.servers[0]);
    EXPECT_EQ(back->servers[1], snapshot.servers[1]);
    EXPECT_EQ(back->servers[2], snapshot.servers[2]);
    // The order of keys is compared on its own, so the test does not rely on record equality to
    // notice a reordering.
    EXPECT_EQ(back->servers[1].keys(), snapshot.servers[1].keys());
    // Integers stay integers and texts stay texts.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(*back->servers[0].find("numplayers")));
    // The text "42" must not turn into the number 42 merely because it looks like one.
    EXPECT_TRUE(std::holds_alternative<std::string>(*back->servers[1].find("42")));

    // The file is valid JSON; readable texts are stored as they are.
    EXPECT_TRUE(nlohmann::json::accept(text));
    EXPECT_NE(text.find("\"My Server\""), std::string::npos);
    EXPECT_NE(text.find("J\xc3\xb6rg"), std::string::npos);
    // Written again, the same text: nothing drifts from one launch to the next.
    EXPECT_EQ(format_snapshot(*back), text);
}

// One snapshot for each text, so a failure names the text that broke. PrintToString is used
// because several of them hold bytes that cannot be printed raw.
TEST(ServerSnapshot, EachOddTextSurvivesAsKeyValueAndPlayerName) {
    for (const std::string& odd : ODD_TEXTS) {
        ServerRecord r;
        r.set(odd, odd);
        // The empty text is tried as a record key, a value and a player's name, but as the name of
        // a player's field "x" takes its place.
        r.set_players({{{"player", odd}, {odd.empty() ? "x" : odd, "1"}}});
        auto back = parse_snapshot(format_snapshot({7, {r}}));
        ASSERT_TRUE(back) << testing::PrintToString(odd);
        ASSERT_EQ(back->servers.size(), 1u);
        EXPECT_EQ(back->servers[0], r) << testing::PrintToString(odd);
    }
}

// A snapshot without servers is a valid result and must differ from none; the time is signed, so
// -5 has to keep its sign.
TEST(ServerSnapshot, EmptySnapshotAndNegativeTimeRoundTrip) {
    for (ServerSnapshot s : {ServerSnapshot{}, ServerSnapshot{-5, {}}}) {
        auto back = parse_snapshot(format_snapshot(s));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
}

// One unusable input. When build is set it supplies the text and the text member is ignored. The
// name becomes part of the GoogleTest test name, so it must be unique and consist of letters,
// digits and underscores.
struct DamagedCase {
    const char* name;
    std::string text;
    // Large inputs are built when their test runs, not while the program starts.
    std::string (*build)() = nullptr;
};

// Wraps one record in an otherwise valid document, so a refusal can only come from the record. A
// record is a list of [key, value] pairs: [["ping",1.5]] becomes
// {"version":1,"searched_at":5,"servers":[[["ping",1.5]]]}.
std::string with_record(const std::string& record_json) {
    return R"({"version":1,"searched_at":5,"servers":[)" + record_json + "]}";
}

class DamagedSnapshot : public testing::TestWithParam<DamagedCase> {};
// Both halves count: no snapshot, and a reason in error, which starts out empty and so must have
// been filled by this call.
TEST_P(DamagedSnapshot, GivesNoneWithAReason) {
    std::string error;
    const std::string text = GetParam().build ? GetParam().build() : GetParam().text;
    EXPECT_FALSE(parse_snapshot(text, &error));
    EXPECT_FALSE(error.empty());
}

// Each text should break one rule, so that a refusal points at that rule; keep new rows that way.
// For instance 9223372036854775808 is one more than a signed 64-bit integer holds, "AAA" is not a
// multiple of four base64 letters, and the raw NUL row passes its length of 14 because the literal
// would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedSnapshot,
    testing::Values(
        DamagedCase{"empty", ""}, DamagedCase{"not_json", "servers: none"},
        DamagedCase{"json_null", "null"}, DamagedCase{"array_root", "[1,2]"},
        DamagedCase{"raw_nul_byte", std::string("{\"version\":1\0}", 14)},
        DamagedCase{"no_version", R"({"searched_at":5,"servers":[]})"},
        DamagedCase{"other_version", R"({"version":2,"searched_at":5,"servers":[]})"},
        DamagedCase{"version_zero", R"({"version":0,"searched_at":5,"servers":[]})"},
        DamagedCase{"version_as_text", R"({"version":"1","searched_at":5,"servers":[]})"},
        DamagedCase{"version_fraction", R"({"version":1.0,"searched_at":5,"servers":[]})"},
        DamagedCase{"no_time", R"({"version":1,"servers":[]})"},
        DamagedCase{"time_as_text", R"({"version":1,"searched_at":"now","servers":[]})"},
        DamagedCase{"no_servers", R"({"version":1,"searched_at":5})"},
        DamagedCase{"servers_object", R"({"version":1,"searched_at":5,"servers":{}})"},
        DamagedCase{"record_object", with_record(R"({"hostname":"x"})")},
        DamagedCase{"pair_of_three", with_record(R"([["hostname","x","y"]])")},
        DamagedCase{"pair_of_one", with_record(R"([["hostname"]])")},
        DamagedCase{"key_number", with_record(R"([[1,"x"]])")},
        DamagedCase{"value_fraction", with_record(R"([["ping",1.5]])")},
        DamagedCase{"value_bool", with_record(R"([["password",true]])")},
        DamagedCase{"value_null", with_record(R"([["password",null]])")},
        DamagedCase{"value_too_large", with_record(R"([["ping",9223372036854775808]])")},
        DamagedCase{"duplicate_key", with_record(R"([["a","1"],["a","2"]])")},
        DamagedCase{"player_not_a_list", with_record(R"([["players",["Ann"]]])")},
        DamagedCase{"player_score_number", with_record(R"([["players",[[["score",3]]]]])")},
        DamagedCase{"player_field_twice",
                    with_record(R"([["players",[[["player","A"],["player","B"]]]]])")},
        DamagedCase{"base64_bad_letters", with_record(R"([["k",{"base64":"@@@@"}]])")},
        DamagedCase{"base64_bad_length", with_record(R"([["k",{"base64":"AAA"}]])")},
        DamagedCase{"base64_pad_inside", with_record(R"([["k",{"base64":"AA==AAAA"}]])")},
        DamagedCase{"base64_extra_member", with_record(R"([["k",{"base64":"AAAA","more":1}]])")},
        DamagedCase{"base64_not_text", with_record(R"([["k",{"base64":12}]])")},
        DamagedCase{"deep_nesting", with_record(std::string(5000, '[') + std::string(5000, ']'))},
        DamagedCase{"too_many_values", with_record([] {
                        // Gives 1025 pairs with different keys, k0 to k1024, so the duplicate key
                        // rule cannot be what refuses them. This lambda is called on the spot and
                        // fills text, unlike the two further down, which are handed over as build.
                        std::string pairs;
                        for (int i = 0; i < 1025; ++i)
                            pairs +=
                                (i ? "," : "") + std::string("[\"k") + std::to_string(i) + "\",1]";
                        return "[" + pairs + "]";
                    }())},
        DamagedCase{"two_server_lists",
                    R"({"version":1,"searched_at":5,"servers":[],"servers":[]})"},
        DamagedCase{"trailing_document", with_record("[]") + "{}"},
        // A small text that would build a great deal: a million empty players.
        DamagedCase{"too_many_players",
                    {},
                    [] {
                        // The first player takes two bytes and each of the other million three, so
                        // about 3 MB of text asks for 1000001 player objects.
                        std::string players;
                        for (int i = 0; i < 1000001; ++i) players += i ? ",[]" : "[]";
                        return with_record("[[\"players\",[" + players + "]]]");
                    }},
        DamagedCase{"oversized",
                    {},
                    [] {
                        // Leading blanks are allowed in JSON and the document after them is valid,
                        // so size is the one thing wrong with this text.
                        return std::string(MAX_SNAPSHOT_FILE_BYTES, ' ') +
                               R"({"version":1,"searched_at":5,"servers":[]})";
                    }}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// Unknown members may stand before, between and after the known ones and may hold nulls, fractions
// and booleans, which are refused as values inside a record. The reader must step over nested
// values whole to find the next member.
TEST(ServerSnapshot, MembersOfALaterEditionArePassedOver) {
    auto back =
        parse_snapshot(R"({"note":{"a":[1,[2,{"b":null}]]},"version":1,"extra":[true,1.5,"x"],)"
                       R"("searched_at":9,"servers":[[["hostname","A"],["port",1]]],"last":null})");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->searched_at, 9);
    ASSERT_EQ(back->servers.size(), 1u);
    EXPECT_EQ(back->servers[0].get_text("hostname"), "A");
    EXPECT_EQ(back->servers[0].get_int("port"), 1);
}

// Stands for a file whose writing was cut short at any byte. It also requires the text to end with
// its closing brace: with a newline after it, the prefix without that newline would still parse.
TEST(ServerSnapshot, EveryTruncationGivesNone) {
    const std::string text = format_snapshot({99, {sample_record("A", 1), odd_record()}});
    // Shows that the whole text is accepted, so each refusal below is due to the cut alone.
    ASSERT_TRUE(parse_snapshot(text));
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_FALSE(parse_snapshot(std::string_view(text).substr(0, length))) << length;
}

TEST(ServerSnapshot, KeepsAtMostTheRecordLimit) {
    ServerSnapshot big;
    // The port carries the index, which makes every record different and lets the checks below
    // tell that the last five were dropped and not the first five.
    for (std::size_t i = 0; i < MAX_SNAPSHOT_RECORDS + 5; ++i) {
        ServerRecord r;
        r.set("port", static_cast<std::int64_t>(i));
        big.servers.push_back(r);
    }
    // The capture ends before the first ASSERT. An ASSERT returns from the test, and GoogleTest
    // aborts when a new capture starts while an old one is still open.
    testing::internal::CaptureStdout();
    auto back = parse_snapshot(format_snapshot(big));
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->servers.size(), MAX_SNAPSHOT_RECORDS);
    EXPECT_EQ(back->servers.front(), big.servers.front());
    EXPECT_EQ(back->servers.back(), big.servers[MAX_SNAPSHOT_RECORDS - 1]);
    EXPECT_NE(log.find("keeping the first 10000"), std::string::npos);
}

TEST(ServerSnapshot, AddressesAreTheRecordsIpAndPort) {
    ServerRecord no_port;
    no_port.set("ip", "1.1.1.1");
    ServerRecord text_port;
    text_port.set("ip", "2.2.2.2");
    text_port.set("port", "27888");
    // Four records give three addresses: the one without a port is left out, and the port stored
    // as the text "27888" is read as a number.
    ServerSnapshot s{0, {sample_record("A", 1), sample_record("B", 2), no_port, text_port}};
    AddressSet expected{{"203.0.113.7", 1}, {"203.0.113.7", 2}, {"2.2.2.2", 27888}};
    EXPECT_EQ(snapshot_addresses(s), expected);
}

TEST(ServerSnapshot, EachWindowGetsTheCountryNameUnderItsOwnKey) {
    ServerRecord themed = sample_record("A", 1);  // "country"
    ServerRecord classic = sample_record("B", 2);
    classic.erase("country");
    classic.set("country_name", "France");
    ServerRecord none = sample_record("C", 3);
    none.erase("country");
    // One snapshot serves both windows, so it may hold records with either key. The name has to
    // move to the wanted key, not be copied, or a record would carry both.
    const ServerSnapshot s{0, {themed, classic, none}};

    auto for_classic = snapshot_servers_for(s, CLASSIC_COUNTRY_NAME_KEY);
    EXPECT_EQ(for_classic[0].get_text("country_name"), "Germany");
    EXPECT_FALSE(for_classic[0].has("country"));
    // A record that already has the right key comes back unchanged, and one without any country
    // name must not gain an empty one.
    EXPECT_EQ(for_classic[1], classic);
    EXPECT_EQ(for_classic[2], none);

    auto for_themed = snapshot_servers_for(s, THEMED_COUNTRY_NAME_KEY);
    EXPECT_EQ(for_themed[0], themed);
    EXPECT_EQ(for_themed[1].get_text("country"), "France");
    EXPECT_FALSE(for_themed[1].has("country_name"));
}

// The file side: one log line for every kind of unusable file, the old file kept on failure.
class SnapshotFile : public testing::Test {
  protected:
    fs::path path() const { return folder.path() / std::string(SNAPSHOT_FILE_NAME); }

    // Loads and returns the number of log lines it wrote.
    std::size_t load_counting_lines(std::optional<ServerSnapshot>& out) {
        // The log goes to standard output, so each newline captured during the load is one log
        // line.
        testing::internal::CaptureStdout();
        out = load_snapshot(path());
        std::string log = testing::internal::GetCapturedStdout();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    // GoogleTest builds a new fixture object for every test, so no test sees another's file.
    test::TempFolder folder;
};

TEST_F(SnapshotFile, SavedSnapshotLoadsBackEqualWithoutStrayFiles) {
    ServerSnapshot s{1712345678, {sample_record("A", 1), odd_record()}};
    ASSERT_TRUE(save_snapshot(path(), s));
    std::optional<ServerSnapshot> back;
    EXPECT_EQ(load_counting_lines(back), 0u);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);

    // Saving over an existing file must replace it completely. The count of one entry also proves
    // that no helper file stays beside it.
    ServerSnapshot newer{1712349999, {sample_record("B", 2)}};
    ASSERT_TRUE(save_snapshot(path(), newer));
    EXPECT_EQ(load_snapshot(path()), newer);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST_F(SnapshotFile, UnusableFilesGiveNoneWithOneLogLine) {
    const std::string good = format_snapshot({5, {sample_record("A", 1)}});
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // Each make puts one kind of unusable thing at path(); the first leaves nothing there.
    std::vector<Case> cases{
        {"missing", [] {}},
        {"damaged", [&] { test::write_text(path(), good.substr(0, good.size() / 2)); }},
        {"old format",
         [&] { test::write_text(path(), R"({"version":0,"searched_at":5,"servers":[]})"); }},
        {"binary", [&] { test::write_text(path(), std::string("\x89PNG\r\n\x1a\n\0\0", 10)); }},
        {"oversized",
         [&] {
             // The good text stays in front and resize_file fills up with zero bytes to one byte
             // past the limit.
             test::write_text(path(), good);
             fs::resize_file(path(), MAX_SNAPSHOT_FILE_BYTES + 1);
         }},
        {"a folder", [&] { fs::create_directories(path() / "inside"); }},
    };
    // The cases share one path, so whatever the last one left is removed first. The error_code
    // overload keeps a failed removal from throwing.
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove_all(path(), ec);
        c.make();
        std::optional<ServerSnapshot> back;
        EXPECT_EQ(load_counting_lines(back), 1u) << c.name;
        EXPECT_FALSE(back) << c.name;
    }
}

TEST_F(SnapshotFile, FailedSaveLogsAndLeavesWhatWasThere) {
    // A folder where the file should be cannot be replaced by a file.
    fs::create_directories(path() / "keep");
    // The file makes the folder non-empty and shows afterwards that its content was not touched.
    test::write_text(path() / "keep" / "mine.txt", "mine");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_snapshot(path(), {5, {sample_record("A", 1)}}));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error writing server snapshot"), std::string::npos);
    EXPECT_EQ(test::read_text(path() / "keep" / "mine.txt"), "mine");
    // The blocked folder is still the only entry, so the failed save left no half-written file
    // next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // A folder that does not exist.
    EXPECT_FALSE(save_snapshot(folder.path() / "missing" / "s.json", {}));
    // Saving must not create the parent folder on its own.
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

TEST(SearchOrder, SilentAndNewAddressesComeFirstThenTheUsualOrder) {
    const AddressSet addresses{
        {"10.0.0.1", 1}, {"10.0.0.2", 1}, {"10.0.0.3", 1}, {"10.0.0.3", 2}, {"9.0.0.1", 1}};
    const std::vector<ServerAddress> usual(addresses.begin(), addresses.end());
    EXPECT_EQ(query_order(addresses, std::nullopt), usual);
    EXPECT_EQ(query_order(addresses, AddressSet{}), usual);
    EXPECT_EQ(query_order(addresses, addresses), usual);

    // 10.0.0.3:2 and 9.0.0.1:1 did not answer (or are new); 8.8.8.8:1 answered but is gone.
    const AddressSet answered{{"10.0.0.1", 1}, {"10.0.0.2", 1}, {"10.0.0.3", 1}, {"8.8.8.8", 1}};
    const std::vector<ServerAddress> expected{
        {"10.0.0.3", 2}, {"9.0.0.1", 1}, {"10.0.0.1", 1}, {"10.0.0.2", 1}, {"10.0.0.3", 1}};
    EXPECT_EQ(query_order(addresses, answered), expected);
}

TEST(SearchOrder, AHugeListOfUnknownAddressesHoldsBackTheKnownOnesLittleMoreThanARound) {
    AddressSet addresses, answered;
    // The known 10.1 addresses sort before the 10.2 ones, so the set's own order would put all of
    // them first; the new round in front has to come from query_order.
    for (int i = 0; i < 18; ++i) answered.insert({"10.1.0." + std::to_string(i), 27888});
    addresses = answered;
    for (int i = 0; i < 5000; ++i)
        addresses.insert(
            {"10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), 27888});
    const auto order = query_order(addresses, answered);
    ASSERT_EQ(order.size(), addresses.size());
    // A round of new ones, then the known ones with one new one after every NEW_AMONG_KNOWN.
    const std::size_t first = QUERY_WORKERS;
    // The stretch holds the 18 known servers and the new ones slipped between them. If
    // NEW_AMONG_KNOWN were 4, that would be 18 + 4 = 22 places.
    const std::size_t last = first + 18 + 18 / NEW_AMONG_KNOWN;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Within the stretch every (NEW_AMONG_KNOWN + 1)th place is a new address. With 4, places
        // 1 to 4 are known and place 5 gives 5 % 5 = 0, so it is new.
        const bool among_known = i >= first && i < last && (i - first + 1) % (NEW_AMONG_KNOWN + 1);
        EXPECT_EQ(answered.count(order[i]) == 1, among_known) << i;
    }
}

// Every server silent last time goes first, however many; new addresses (in neither set) keep
// their bound of one round ahead of the known servers, the rest spread among them.
TEST(SearchOrder, EverySilentServerOfLastTimeGoesFirst) {
    // Counting from 100 keeps the last part at three digits for up to 900 addresses, so text order
    // equals numeric order and the vectors match the order of the set. From 0, "10" would sort
    // before "2".
    const auto addresses_of = [](const char* prefix, int count) {
        std::vector<ServerAddress> out;
        for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(100 + i), 27888});
        return out;
    };
    // More than one round of silent servers, to show that the bound on new addresses does not
    // apply to them.
    const int silent_count = QUERY_WORKERS + 15;
    const auto silent = addresses_of("10.1.0.", silent_count);
    // The two extra new addresses fill the two gaps that 2 * NEW_AMONG_KNOWN + 1 known servers
    // leave, one after each full group.
    const auto fresh = addresses_of("10.2.0.", QUERY_WORKERS + 2);
    const auto known = addresses_of("10.3.0.", 2 * int(NEW_AMONG_KNOWN) + 1);
    AddressSet addresses, answered(known.begin(), known.end()),
        silent_set(silent.begin(), silent.end());
    for (const auto* part : {&silent, &fresh, &known}) addresses.insert(part->begin(), part->end());
    // Silent last time but answered since the files were written: known.
    silent_set.insert(known.front());

    // Rebuilds the rule by hand: all silent ones, one round of new ones, then the known ones with
    // a new one after each full group. The index k / NEW_AMONG_KNOWN is 0 at the end of the first
    // group and 1 at the end of the second.
    std::vector<ServerAddress> expected = silent;
    expected.insert(expected.end(), fresh.begin(), fresh.begin() + QUERY_WORKERS);
    for (std::size_t k = 0; k < known.size(); ++k) {
        expected.push_back(known[k]);
        if ((k + 1) % NEW_AMONG_KNOWN == 0)
            expected.push_back(fresh[QUERY_WORKERS + k / NEW_AMONG_KNOWN]);
    }
    EXPECT_EQ(query_order(addresses, answered, silent_set), expected);

    // Only silent ones known (nothing answered last time): they go first, then the usual order.
    expected = silent;
    // Without answered servers nobody has to be protected from a long wait, so the new addresses
    // are not split into rounds.
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    expected.insert(expected.end(), known.begin(), known.end());
    const AddressSet only_silent(silent.begin(), silent.end());
    EXPECT_EQ(query_order(addresses, std::nullopt, only_silent), expected);
}

}  // namespace
}  // namespace tarnwick
