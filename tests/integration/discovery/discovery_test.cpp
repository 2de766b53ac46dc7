// The server query and the search against the simulator on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "host.h"
#include "platform/line_ending.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_discovery.h"
#include "simulator.h"
#include "test_support.h"
#include "udp_loopback.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using sim::GameServerConfig;
using sim::MasterListFailure;

// The cache file's line ending.
const std::string NL(platform::TEXT_LINE_ENDING);

// A search in these tests never waits for a silent server longer than this.
constexpr auto SHORT_QUERY_TIMEOUT = 500ms;

// A UDP port on 127.0.0.1 with nothing behind it: the system answers "port unreachable".
int closed_port() {
    return test::LoopbackUdpServer::closed_port();
}

// The two players let a test see that the player list was read as well. The host can be another
// loopback address, so that servers differ by host and not just by port.
GameServerConfig server_named(const std::string& name, const std::string& host = "127.0.0.1") {
    GameServerConfig config;
    config.host = host;
    config.hostname = name;
    config.players = {{"Ann", 12, 40}, {"Bo", 3, 80}};
    return config;
}

// Answers may arrive in any order, so the names are sorted before they are compared with a fixed
// list.
std::vector<std::string> hostnames(const std::vector<ServerRecord>& records) {
    std::vector<std::string> names;
    for (const auto& r : records) names.push_back(r.get_text("hostname"));
    std::sort(names.begin(), names.end());
    return names;
}

sim::Scene two_list_scene() {
    sim::Scene scene;
    scene.master_lists = {{}, {}};
    // The second list gets a path of its own under "/mirror", so requests to the two lists can be
    // counted apart.
    scene.master_lists[1].path = std::string("/mirror") + sim::MASTER_LIST_PATH;
    return scene;
}

// Starts a simulator with two master lists and no servers; each test adds the servers it needs.
// The cache file lives in a temporary folder, so each test begins without one unless it writes it.
class DiscoveryTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(simulator.start()) << simulator.error(); }

    // Adds a server and returns its "host:port".
    std::string add(const GameServerConfig& config) {
        int id = simulator.farm().add(config);
        // A negative id means that the server could not be added.
        EXPECT_GE(id, 0);
        // Kept in the order of adding: ids[0] is the first server, ids.back() the one just added.
        ids.push_back(id);
        auto address = simulator.farm().address(id);
        return address->host + ":" + std::to_string(address->port);
    }
    sim::MasterListEndpoint& primary() { return *simulator.master_lists()[0]; }
    sim::MasterListEndpoint& mirror() { return *simulator.master_lists()[1]; }
    std::filesystem::path cache_path() const { return folder.data_folder() / "serverlist.txt"; }

    test::TempPublicFolder folder;
    sim::Simulator simulator{two_list_scene()};
    std::vector<int> ids;
};

TEST_F(DiscoveryTest, QueryReadsTheServerAndMeasuresPing) {
    GameServerConfig config = server_named("J\xC3\xB6rg's Den");  // sent as ISO 8859-1
    config.delay = 60ms;
    // The reply claims a ping and an address of its own. The measured time and the queried address
    // must win.
    config.extra = {{"ping", "999"}, {"ip", "6.6.6.6"}};
    std::string address = add(config);
    int port = simulator.farm().address(ids[0])->port;

    auto record = query_gamespy2("127.0.0.1", port);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_text("hostname"), "J\xC3\xB6rg's Den");
    EXPECT_EQ(record->get_text("ip"), "127.0.0.1");
    EXPECT_EQ(record->get_int("port"), port);
    // The server waits 60 ms before it answers, so a measured ping cannot be lower. Staying below
    // 999 shows that the claimed value was not taken.
    EXPECT_GE(*record->get_int("ping"), 60);
    EXPECT_LT(*record->get_int("ping"), 999);
    EXPECT_EQ(record->players().size(), 2u);
    EXPECT_EQ(record->get_text("gamever"), "FEAR v1.08");
    // The answer came before a second send was due, so the server saw a single query.
    EXPECT_EQ(simulator.farm().queries(ids[0]), 1u);
}

TEST_F(DiscoveryTest, AnswerFromAnotherPortIsIgnoredAndTheRealOneTaken) {
    GameServerConfig config = server_named("Real");
    config.wrong_port_first = true;
    config.delay = 50ms;
    add(config);
    int port = simulator.farm().address(ids[0])->port;
    auto record = query_gamespy2("127.0.0.1", port);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_int("port"), port);
    EXPECT_GE(*record->get_int("ping"), 50);  // the early copy from the other port was dropped
}

TEST_F(DiscoveryTest, UnusableAnswersGiveNone) {
    struct Case {
        const char* name;
        std::function<void(GameServerConfig&)> setup;
        bool answered;
    };
    // The size limit is checked on both sides: 2048 bytes are accepted, 2049 are not. An empty or
    // unreadable datagram still counts as an answer, because the server did respond; only a
    // malformed count or too much data gives none.
    std::vector<Case> cases{
        {"malformed count", [](GameServerConfig& c) { c.malformed = true; }, false},
        {"larger than 2048 bytes", [](GameServerConfig& c) { c.pad_to = 2049; }, false},
        {"exactly 2048 bytes", [](GameServerConfig& c) { c.pad_to = 2048; }, true},
        {"empty datagram", [](GameServerConfig& c) { c.raw_reply = ""; }, true},
        {"binary noise",
         [](GameServerConfig& c) { c.raw_reply = std::string("\0\xff\\\\\x01", 5); }, true},
    };
    for (const auto& c : cases) {
        GameServerConfig config = server_named("S");
        c.setup(config);
        add(config);
        // Each case adds a server of its own, so the port is taken from the latest id.
        int port = simulator.farm().address(ids.back())->port;
        EXPECT_EQ(query_gamespy2("127.0.0.1", port, SHORT_QUERY_TIMEOUT).has_value(), c.answered)
            << c.name;
    }
}

TEST_F(DiscoveryTest, SilentServerCostsTheTimeOutAndNothingElse) {
    GameServerConfig config = server_named("Quiet");
    config.silent = true;
    add(config);
    int port = simulator.farm().address(ids[0])->port;
    auto started = std::chrono::steady_clock::now();
    auto record = query_gamespy2("127.0.0.1", port, 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(record);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 800ms);
    // Silence makes the query go out the full number of times, yet the time measured above stays
    // that of one time-out.
    EXPECT_EQ(simulator.farm().queries(ids[0]), std::size_t(GAMESPY_QUERY_SENDS));

    // 70000 is above 65535, the highest UDP port, so there is nothing to ask and the result is
    // empty.
    EXPECT_FALSE(query_gamespy2("127.0.0.1", 70000, 100ms));

    // A closed port is reported by the system at once (under Wine only once the query is sent
    // again).
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(query_gamespy2("127.0.0.1", closed_port(), 2s));
    took = std::chrono::steady_clock::now() - started;
    if (test::ON_WINDOWS && took >= 2s)
        GTEST_SKIP() << "no port-unreachable report reached the socket (Wine passes none on)";
    EXPECT_LT(took, test::ON_WINDOWS ? 1500ms : 1000ms);
}

TEST_F(DiscoveryTest, LostQueryIsSentAgainWithinTheSameTimeOut) {
    struct Case {
        std::size_t lost;  // queries the server leaves unanswered first
        bool answered;
    };
    const std::size_t sends = GAMESPY_QUERY_SENDS;
    std::vector<Case> cases;
    // Goes from no loss up to the loss of every send. Only the last case, where no query is left
    // to be answered, must give nothing.
    for (std::size_t lost = 0; lost <= sends; ++lost) cases.push_back({lost, lost < sends});
    for (const Case& c : cases) {
        GameServerConfig config = server_named("Lossy");
        config.ignore_first = c.lost;
        add(config);
        const int port = simulator.farm().address(ids.back())->port;
        const auto started = std::chrono::steady_clock::now();
        auto record = query_gamespy2("127.0.0.1", port, SHORT_QUERY_TIMEOUT);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(record.has_value(), c.answered) << c.lost << " lost";
        // The server also counts the queries it ignores. With one lost it sees two; with all lost
        // the count stops at the number of sends, hence the minimum.
        EXPECT_EQ(simulator.farm().queries(ids.back()), std::min(c.lost + 1, sends)) << c.lost;
        if (record) {
            // Counted from the resend it answered, not from the datagram that was lost.
            EXPECT_LT(*record->get_int("ping"), SHORT_QUERY_TIMEOUT.count() / 2) << c.lost;
        } else {
            EXPECT_GE(took, SHORT_QUERY_TIMEOUT);
            EXPECT_LT(took, SHORT_QUERY_TIMEOUT + 300ms) << "the resend stretched the time-out";
        }
    }
}

TEST_F(DiscoveryTest, MirrorUsedOnlyAfterFiveFailedOrEmptyAttempts) {
    if (!test::other_loopback_addresses_answer()) GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
    std::string a = add(server_named("Alpha"));
    std::string b = add(server_named("Bravo", "127.0.0.2"));
    for (MasterListFailure kind : {MasterListFailure::http_500, MasterListFailure::empty_body}) {
        primary().set_body(a + "\n");
        primary().set_failures(5, kind);
        mirror().set_body(b + "\n");
        // The counters run on through both rounds, so each round compares differences instead of
        // totals.
        std::size_t primary_before = primary().requests();
        std::size_t mirror_before = mirror().requests();

        auto records = find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT);
        // An HTTP error and an empty body are treated alike: each uses up one of the five
        // attempts. The mirror is asked only afterwards and once, because its first answer is
        // usable.
        EXPECT_EQ(primary().requests() - primary_before, 5u);
        EXPECT_EQ(mirror().requests() - mirror_before, 1u);
        // The mirror's server; Alpha only comes back through the cache after the first round.
        if (kind == MasterListFailure::http_500) {
            EXPECT_EQ(hostnames(records), std::vector<std::string>{"Bravo"});
            EXPECT_EQ(test::read_text(cache_path()), b + NL);
        }
    }
}

TEST_F(DiscoveryTest, FirstListAnsweringOnSecondAttemptKeepsMirrorUntouched) {
    std::string a = add(server_named("Alpha"));
    primary().set_body(a + "\n");
    // One empty body is followed by the real list, so the second request succeeds and the mirror
    // is never needed.
    primary().set_failures(1, MasterListFailure::empty_body);
    mirror().set_body(a + "\n");
    auto records = find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT);
    EXPECT_EQ(hostnames(records), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(primary().requests(), 2u);
    EXPECT_EQ(mirror().requests(), 0u);
}

TEST_F(DiscoveryTest, CacheIsUnitedWithTheListAndRewrittenWithTheAnswered) {
    if (!test::other_loopback_addresses_answer()) GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
    std::string cached_only = add(server_named("Cached", "127.0.0.3"));
    std::string listed = add(server_named("Listed", "127.0.0.10"));
    std::string gone = "127.0.0.1:" + std::to_string(closed_port());
    // The cache mixes good entries with the cases a reader must cope with: blanks around an
    // address, both kinds of line ending, a line without a port and one without a host. The listed
    // server appears here and in the master list, and must come back only once.
    test::write_text(cache_path(), "  " + cached_only + " \r\n" + gone + "\nnot a line\n:27888\n" +
                                       listed + "\n");
    primary().set_body(listed + "\n");

    auto records = find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT);
    // The union brings in the cached server that the list does not name. The closed port gave no
    // answer, so it is missing here and from the rewritten file.
    EXPECT_EQ(hostnames(records), (std::vector<std::string>{"Cached", "Listed"}));
    // Sorted by host text: "127.0.0.10" before "127.0.0.3".
    EXPECT_EQ(test::read_text(cache_path()), listed + NL + cached_only + NL);
}

TEST_F(DiscoveryTest, TwoPortsOfOneHostAreBothQueriedAndCached) {
    std::string first = add(server_named("One"));
    std::string second = add(server_named("Two"));
    // The list names the later server first, so the order in the cache cannot simply be the order
    // of the list.
    primary().set_body(second + "\n" + first + "\n");
    auto records = find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT);
    EXPECT_EQ(hostnames(records), (std::vector<std::string>{"One", "Two"}));
    AddressSet cached = parse_server_cache(test::read_text(cache_path()));
    EXPECT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached.begin()->host, "127.0.0.1");
    // Entries with the same host are ordered by port, whichever of the two servers was given the
    // lower one.
    EXPECT_LT(cached.begin()->port, std::next(cached.begin())->port);
}

TEST_F(DiscoveryTest, SearchWhereNothingAnswersLeavesTheCacheByteForByte) {
    GameServerConfig quiet = server_named("Quiet");
    quiet.silent = true;
    std::string silent = add(quiet);
    // Written on purpose in a form the program would not write itself, with blanks, mixed line
    // endings and a stray line, so that any rewrite would change the bytes.
    std::string original =
        "  127.0.0.1:" + std::to_string(closed_port()) + " \r\n" + silent + "\r\ngarbage line\n";
    test::write_text(cache_path(), original);
    // With both lists failing, the cache is the only source of addresses.
    primary().set_status(503);
    mirror().set_status(404);

    auto records = find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(test::read_text(cache_path()), original);
    // Shows that the cached address really was queried; the file was not left alone merely because
    // the search gave up early.
    EXPECT_EQ(simulator.farm().queries(ids[0]), std::size_t(GAMESPY_QUERY_SENDS));
}

TEST_F(DiscoveryTest, NoListAndNoCacheQueriesNothingAndCreatesNoFile) {
    add(server_named("Unlisted"));
    primary().set_body("");
    // A body with text but no address is as useless as an empty one, so this list is also asked
    // five times.
    mirror().set_body("no addresses here\n");
    EXPECT_TRUE(find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT).empty());
    EXPECT_TRUE(find_all_servers({}, SHORT_QUERY_TIMEOUT).empty());
    EXPECT_FALSE(std::filesystem::exists(cache_path()));
    EXPECT_EQ(simulator.farm().total_queries(), 0u);
    // These requests all come from the first search; the second was given no URLs.
    EXPECT_EQ(primary().requests(), 5u);
    EXPECT_EQ(mirror().requests(), 5u);
}

TEST_F(DiscoveryTest, OverlappingSearchesNeverCorruptTheCache) {
    if (!test::other_loopback_addresses_answer()) GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
    std::string body;
    AddressSet all;
    for (int i = 0; i < 30; ++i) {
        GameServerConfig config =
            server_named("S" + std::to_string(i), "127.0.0." + std::to_string(1 + i % 5));
        config.delay = std::chrono::milliseconds(i % 7);
        std::string address = add(config);
        body += address + "\n";
        // Goes through the same parser as the master list, so the expected set holds addresses in
        // the form the search uses.
        all.insert(*parse_master_list(address).begin());
    }
    primary().set_body(body);
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0};
    // Reads the cache over and over while searches replace it.
    std::thread reader([&] {
        while (!stop) {
            if (!std::filesystem::exists(cache_path())) continue;
            // Every server answers every search, so each complete version of the file holds all
            // thirty. A read with fewer would have caught a half-written file.
            if (parse_server_cache(test::read_text(cache_path())) != all) ++bad_reads;
        }
    });
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> searches;
        // Three searches overlap in each of the four rounds, which gives twelve writers of the
        // same file in total.
        for (int s = 0; s < 3; ++s)
            searches.emplace_back([&] {
                EXPECT_EQ(
                    find_all_servers(simulator.master_list_urls(), SHORT_QUERY_TIMEOUT).size(),
                    30u);
            });
        for (auto& t : searches) t.join();
    }
    // The reader loops until it is told to stop, and the joins above ensure that it watched until
    // the last search was done. Its count is read only after it has ended.
    stop = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(parse_server_cache(test::read_text(cache_path())), all);
    // Comparing the text as well shows that the order and the line endings are the normal ones,
    // which the comparison of sets cannot see.
    EXPECT_EQ(test::read_text(cache_path()), format_server_cache(all));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.data_folder())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

}  // namespace
}  // namespace tarnwick
