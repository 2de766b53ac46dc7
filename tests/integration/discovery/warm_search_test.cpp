// The full search pipeline against the simulator on loopback: the snapshot it leaves, and the
// next search asking first the servers that were silent last time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "host.h"
#include "services/core/web_hosts.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_display.h"
#include "services/discovery/server_search.h"
#include "services/discovery/server_snapshot.h"
#include "simulator.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Long enough that every worker has sent its first query before any silent one gives up.
constexpr auto QUERY_TIMEOUT = 400ms;
// The answering servers sort before the silent ones in the usual order (host text, then port).
constexpr const char* ANSWERING_HOST = "127.0.0.2";
constexpr const char* SILENT_HOST = "127.0.0.9";
constexpr int ANSWERING = 12;
// More than the workers: a warm search has them all busy with silent servers first.
constexpr int SILENT = QUERY_WORKERS + 4;
constexpr int SENDS = GAMESPY_QUERY_SENDS;

using Listing = std::set<std::tuple<std::string, std::int64_t, std::string>>;

Listing listing(const std::vector<ServerRecord>& records) {
    Listing out;
    for (const auto& r : records)
        out.emplace(r.get_text("ip"), r.get_int("port").value_or(-1), r.get_text("hostname"));
    return out;
}

ServerRecord without_country(ServerRecord record) {
    record.erase(COUNTRY_CODE_KEY);
    record.erase(THEMED_COUNTRY_NAME_KEY);
    return record;
}

class WarmSearchTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::other_loopback_addresses_answer())
            GTEST_SKIP() << test::NO_OTHER_LOOPBACK_ANSWERS;
        for (int i = 0; i < ANSWERING + SILENT; ++i) {
            sim::GameServerConfig config;
            const bool answers = i < ANSWERING;
            config.host = answers ? ANSWERING_HOST : SILENT_HOST;
            config.hostname = (answers ? "Answering " : "Silent ") + std::to_string(i);
            config.players = {{"Ann", 12, 40}};
            // Not instant, so that no worker comes back for more before the first round is out.
            config.delay = std::chrono::milliseconds(50 + i % 4 * 10);
            config.silent = !answers;
            int id = simulator.farm().add(config);
            ASSERT_GE(id, 0);
            (answers ? answering_ids : silent_ids).push_back(id);
        }
        ASSERT_TRUE(simulator.start()) << simulator.error();
        simulator.publish_servers();
        simulator.geo().set_country(ANSWERING_HOST, {"DE", "Germany"});
        IP_COUNTRY_CACHE.clear();
        set_geolocation_base_url(simulator.geo().base_url());
    }
    void TearDown() override {
        set_geolocation_base_url(std::string(web_hosts::GEOLOCATION_BASE_URL));
        IP_COUNTRY_CACHE.clear();
    }

    SearchPipelineOptions options() const {
        SearchPipelineOptions o;
        o.query_timeout = QUERY_TIMEOUT;
        return o;
    }
    fs::path snapshot_file() const {
        return folder.data_folder() / std::string(SNAPSHOT_FILE_NAME);
    }
    std::set<ServerAddress> addresses(const std::vector<int>& ids) {
        std::set<ServerAddress> out;
        for (int id : ids) {
            const auto address = simulator.farm().address(id);
            out.insert({address->host, address->port});
        }
        return out;
    }
    // Position of each server's first query among the servers of the last search in the order
    // they were first asked (resends left out).
    std::vector<std::size_t> positions(const std::vector<int>& ids) {
        std::vector<int> firsts;
        for (int id : simulator.farm().query_log())
            if (std::find(firsts.begin(), firsts.end(), id) == firsts.end()) firsts.push_back(id);
        std::vector<std::size_t> out;
        for (int id : ids)
            out.push_back(static_cast<std::size_t>(std::find(firsts.begin(), firsts.end(), id) -
                                                   firsts.begin()));
        return out;
    }
    // The search's log.
    std::string logged_search() {
        testing::internal::CaptureStdout();
        run_full_search(simulator.master_list_urls(), options());
        return testing::internal::GetCapturedStdout();
    }

    test::TempPublicFolder folder;
    sim::Simulator simulator;
    std::vector<int> answering_ids, silent_ids;
};

TEST_F(WarmSearchTest, SilentServersAreAskedFirstNextTimeAndTheListIsTheSame) {
    ASSERT_FALSE(fs::exists(snapshot_file()));
    const auto cold = run_full_search(simulator.master_list_urls(), options());
    // A silent server is asked again within its time-out.
    EXPECT_EQ(simulator.farm().query_log().size(), std::size_t(ANSWERING + SENDS * SILENT));
    // Usual order: the answering servers sort first and all go out in the first round.
    for (std::size_t p : positions(answering_ids)) EXPECT_LT(p, std::size_t(QUERY_WORKERS));

    // The silent ones are kept beside the snapshot.
    EXPECT_EQ(parse_server_cache(test::read_text(silent_servers_path(snapshot_file()))),
              addresses(silent_ids));

    simulator.farm().clear_query_log();
    const auto warm = run_full_search(simulator.master_list_urls(), options());
    EXPECT_EQ(simulator.farm().query_log().size(), std::size_t(ANSWERING + SENDS * SILENT));
    // Every worker first takes a server that was silent last time; the ones that answered are
    // only asked once those give up.
    for (std::size_t p : positions(answering_ids)) EXPECT_GE(p, std::size_t(QUERY_WORKERS));
    // All of the silent ones go ahead, more of them than the workers.
    EXPECT_NE(logged_search().find("Asking first the " + std::to_string(SILENT) + " servers"),
              std::string::npos);

    EXPECT_EQ(cold.size(), std::size_t(ANSWERING));
    EXPECT_EQ(listing(warm), listing(cold));
}

// Without a snapshot (only the address cache left), the servers not in the cache are asked
// first: a round of them, then one among every few known ones, so that none trails.
TEST_F(WarmSearchTest, WithoutASnapshotTheServersNotInTheCacheGoFirst) {
    run_full_search(simulator.master_list_urls(), options());
    fs::remove(snapshot_file());
    fs::remove(silent_servers_path(snapshot_file()));
    simulator.farm().clear_query_log();
    const std::string log = logged_search();
    EXPECT_EQ(simulator.farm().query_log().size(), std::size_t(ANSWERING + SENDS * SILENT));
    // In the usual order the answering servers would sort first.
    for (std::size_t p : positions(answering_ids)) EXPECT_GE(p, std::size_t(QUERY_WORKERS));
    EXPECT_NE(log.find("Asking first the " + std::to_string(QUERY_WORKERS) + " servers"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Found " + std::to_string(ANSWERING) + " responding servers."),
              std::string::npos);
}

TEST_F(WarmSearchTest, SearchLeavesASnapshotThatLoadsBackEqual) {
    std::mutex mutex;
    std::vector<ServerRecord> answers;
    std::set<std::thread::id> answer_threads;
    SearchPipelineOptions o = options();
    o.on_answer = [&](const ServerRecord& record) {
        std::lock_guard lock(mutex);
        answers.push_back(record);
        answer_threads.insert(std::this_thread::get_id());
    };
    bool geolocation_announced = false;
    o.before_geolocation = [&] {
        std::lock_guard lock(mutex);
        geolocation_announced = answers.size() == std::size_t(ANSWERING);
    };

    const std::int64_t before = unix_seconds_now();
    const auto found = run_full_search(simulator.master_list_urls(), o);
    const std::int64_t after = unix_seconds_now();

    ASSERT_EQ(found.size(), std::size_t(ANSWERING));
    for (const auto& r : found) {
        EXPECT_EQ(r.get_text("country_code"), "de");
        EXPECT_EQ(r.get_text("country"), "Germany");
    }
    auto snapshot = load_snapshot(snapshot_file());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->servers, found);
    EXPECT_GE(snapshot->searched_at, before);
    EXPECT_LE(snapshot->searched_at, after);

    // Each answer was handed over once, before its country, off the calling thread. (Answers
    // come from several threads: two arriving together may be handed over in either order.)
    EXPECT_TRUE(geolocation_announced);
    ASSERT_EQ(answers.size(), found.size());
    std::map<std::string, ServerRecord> handed_over, expected;
    for (const auto& r : answers) handed_over.emplace(server_address_key(r), r);
    for (const auto& r : found) expected.emplace(server_address_key(r), without_country(r));
    EXPECT_EQ(handed_over, expected);
    EXPECT_FALSE(answer_threads.count(std::this_thread::get_id()));

    // The classic window's key, and a snapshot elsewhere.
    o = options();
    o.country_name_key = std::string(CLASSIC_COUNTRY_NAME_KEY);
    o.snapshot_path = folder.root() / "elsewhere.json";
    const auto classic = run_full_search(simulator.master_list_urls(), o);
    ASSERT_FALSE(classic.empty());
    EXPECT_EQ(classic.front().get_text("country_name"), "Germany");
    EXPECT_FALSE(classic.front().has("country"));
    EXPECT_EQ(load_snapshot(o.snapshot_path)->servers, classic);
}

TEST_F(WarmSearchTest, DamagedSnapshotIsReplacedAndASearchWithoutAnswersKeepsIt) {
    fs::create_directories(folder.data_folder());
    test::write_text(snapshot_file(), "{\"version\":1,\"searched_at\":");
    // The window hears of the last search once, before any answer: none for a damaged file.
    std::vector<std::optional<ServerSnapshot>> handed;
    std::atomic<int> answers{0};
    auto o = options();
    o.on_answer = [&](const ServerRecord&) { ++answers; };
    o.on_previous_snapshot = [&](std::optional<ServerSnapshot> previous) {
        EXPECT_EQ(answers, 0);
        handed.push_back(std::move(previous));
    };
    const auto found = run_full_search(simulator.master_list_urls(), o);
    EXPECT_EQ(found.size(), std::size_t(ANSWERING));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(handed[0]);
    ASSERT_TRUE(load_snapshot(snapshot_file()));
    handed.clear();
    answers = 0;
    run_full_search(simulator.master_list_urls(), o);
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed[0]);
    EXPECT_EQ(listing(handed[0]->servers), listing(found));

    // Everything falls silent: the last list stays for the next launch.
    const std::string kept = test::read_text(snapshot_file());
    for (int id : answering_ids) simulator.farm().update(id, [](auto& c) { c.silent = true; });
    EXPECT_TRUE(run_full_search(simulator.master_list_urls(), options()).empty());
    EXPECT_EQ(test::read_text(snapshot_file()), kept);
}

TEST_F(WarmSearchTest, AnswerCallbackThatThrowsLosesNothing) {
    SearchOptions o;
    o.query_timeout = QUERY_TIMEOUT;
    std::atomic<int> calls{0};
    o.on_answer = [&](const ServerRecord&) {
        ++calls;
        throw std::runtime_error("window gone");
    };
    // Nothing answered last time: the usual order, the same list.
    o.answered_last_time = AddressSet{};
    EXPECT_EQ(find_all_servers(simulator.master_list_urls(), o).size(), std::size_t(ANSWERING));
    EXPECT_EQ(calls, ANSWERING);
}

}  // namespace
}  // namespace tarnwick
