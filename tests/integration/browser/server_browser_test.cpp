// The server browser against the simulator on loopback: the launch search shows the last search's
// servers and brightens them as they answer, then delivers its list; the refresh of one server
// lands on its row only; results that come after the browser has gone are dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/browser/server_browser.h"
#include "services/core/web_hosts.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_search.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/settings/config_manager.h"
#include "simulator.h"
#include "simulator_scene.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Drives a ServerBrowser against simulated servers and checks its rows, status texts and order of
// events. A test calls start, then make_browser, whose callbacks record into statuses and log.
// Background work runs on the threads member, and its results wait until the test drains the queue
// and takes the answers, usually through pump. The test therefore decides when results land, and
// can change the list or destroy the browser in between.
BrowserPolicy policy() {
    BrowserPolicy p;
    p.country_name_key = std::string(THEMED_COUNTRY_NAME_KEY);
    return p;
}

// "Server 0" .. "Server count-1"; the last one never answers.
sim::Scene numbered_servers(int count) {
    sim::Scene scene;
    for (int i = 0; i < count; ++i) {
        sim::SceneServer s;
        s.config.hostname = "Server " + std::to_string(i);
        s.config.silent = i == count - 1;
        scene.servers.push_back(s);
    }
    return scene;
}

// Tests hold the browser as a local, so it is gone before TearDown joins the workers. The
// simulator, queue and folder are members because background work may outlive the browser.
class ServerBrowserTest : public ::testing::Test {
  protected:
    void start(sim::Scene scene) {
        simulator = std::make_unique<test::SimulatorScene>(std::move(scene));
        ASSERT_TRUE(simulator->start_for(folder.data_folder()));
        // The geolocation address is set for the whole process, so lookups go to the simulator
        // until TearDown puts the usual address back.
        set_geolocation_base_url(simulator->http().base_url());
    }
    void TearDown() override {
        // Joining comes first: a worker still running could otherwise make its lookup after the
        // usual address is restored.
        threads.join();
        set_geolocation_base_url(std::string(web_hosts::GEOLOCATION_BASE_URL));
    }
    std::unique_ptr<ServerBrowser> make_browser() {
        // Every browser gets a ConfigManager of its own, but shares the fixture's threads, queue
        // and recorded events.
        auto browser = std::make_unique<ServerBrowser>(std::make_shared<ConfigManager>(), policy(),
                                                       threads.runner(), queue.dispatcher());
        ServerBrowser::Events events;
        events.status = [this](const std::string& text) { statuses.push_back(text); };
        events.search_running = [this](bool running) {
            log.push_back(running ? "running" : "ended");
        };
        events.list_replaced = [this] { log.push_back("replaced"); };
        events.list_delivered = [this] { log.push_back("delivered"); };
        browser->listen(std::move(events));
        return browser;
    }
    // Drains the queue and takes the answers until done holds.
    bool pump(ServerBrowser& browser, const std::function<bool()>& done) {
        // The condition is tested after both the queue and the answers are handled, so it sees the
        // effects of the same round.
        return test::wait_for([&] {
            queue.drain();
            browser.take_answers();
            return done();
        });
    }

    test::TempPublicFolder folder;
    std::unique_ptr<test::SimulatorScene> simulator;
    test::ManualDispatcher queue;
    test::JoinedThreads threads;
    std::vector<std::string> statuses, log;
};

TEST_F(ServerBrowserTest, LaunchShowsTheLastSearchThenItsAnswersThenTheList) {
    sim::Scene scene;
    for (int i = 0; i < 2; ++i) {
        sim::SceneServer s;
        s.config.hostname = i == 0 ? "Answers" : "Gone";
        s.config.silent = i == 1;
        // The delay leaves time to observe both snapshot rows as stale before the first answer
        // arrives.
        s.config.delay = 300ms;
        scene.servers.push_back(s);
    }
    start(std::move(scene));
    ServerSnapshot last;
    last.searched_at = unix_seconds_now() - 600;
    const auto addresses = simulator->server_addresses();
    for (int i = 0; i < 2; ++i) {
        ServerRecord r;
        // The saved name differs from the live one, so a row refreshed in place can be told from
        // one still showing the snapshot.
        r.set("hostname", i == 0 ? "Answers (old)" : "Gone");
        r.set("ip", addresses[i].host);
        r.set("port", addresses[i].port);
        last.servers.push_back(r);
    }
    // The snapshot needs the simulator's real addresses, hence start comes first, and it must be
    // on disk before the search looks for it.
    ASSERT_TRUE(save_snapshot(folder.data_folder() / SNAPSHOT_FILE_NAME, last));

    auto browser = make_browser();
    ASSERT_TRUE(browser->search());
    EXPECT_FALSE(browser->search()) << "a second search while one runs";
    ASSERT_TRUE(pump(*browser, [&] { return browser->showing_snapshot(); }));
    EXPECT_EQ(browser->rows().size(), 2u);
    EXPECT_EQ(browser->stale_count(), 2u);
    EXPECT_EQ(statuses.back().rfind("Last search: ", 0), 0u) << statuses.back();
    EXPECT_NE(statuses.back().find(". Finding servers..."), std::string::npos);

    // The answering server's row is refreshed in place while the search waits on the other.
    ASSERT_TRUE(pump(*browser, [&] { return browser->stale_count() == 1; }));
    EXPECT_TRUE(browser->search_running());
    // The row is looked up by host and port rather than by index, so the check does not depend on
    // how the rows are ordered.
    const auto answered =
        browser->row_of(addresses[0].host + ":" + std::to_string(addresses[0].port));
    ASSERT_TRUE(answered);
    EXPECT_EQ(browser->rows()[*answered].get_text("hostname"), "Answers");

    ASSERT_TRUE(pump(*browser, [&] { return !browser->search_running(); }));
    // The silent server was in the snapshot but never answered, so the final list drops from two
    // rows to one.
    ASSERT_EQ(browser->rows().size(), 1u);
    EXPECT_EQ(browser->stale_count(), 0u);
    EXPECT_FALSE(browser->showing_snapshot());
    EXPECT_EQ(statuses.back(), "Found 1 servers.");
    // The whole sequence is compared, so a further "replaced" for the row refreshed in place would
    // fail here, as would "delivered" coming before "ended".
    EXPECT_EQ(log,
              (std::vector<std::string>{"running", "replaced", "replaced", "ended", "delivered"}));
}

TEST_F(ServerBrowserTest, RefreshLandsOnItsServerOnly) {
    start(numbered_servers(2));
    const auto addresses = simulator->server_addresses();
    auto record = [&](int i) {
        ServerRecord r;
        r.set("hostname", "Listed " + std::to_string(i));
        r.set("ip", addresses[i].host);
        r.set("port", addresses[i].port);
        return r;
    };
    const std::string address = addresses[0].host + ":" + std::to_string(addresses[0].port);
    const std::string first = "Server " + address;
    const std::string second =
        "Server " + addresses[1].host + ":" + std::to_string(addresses[1].port);
    auto browser = make_browser();
    browser->deliver_list({record(0), record(1)});

    browser->refresh_server(0);
    EXPECT_EQ(statuses.back(), "Refreshing server " + address + "...");
    ASSERT_TRUE(pump(*browser, [&] { return statuses.back() == first + " updated."; }));
    EXPECT_EQ(browser->rows()[0].get_text("hostname"), "Server 0");

    browser->refresh_server(1);
    ASSERT_TRUE(pump(*browser, [&] { return statuses.back() == second + " did not respond."; }));
    EXPECT_EQ(browser->rows()[1].get_text("ping"), std::string(OFFLINE_PING));

    // The rows move while the question is out: the answer goes to its server's new row, not to
    // whatever row 0 is.
    browser->refresh_server(0);
    browser->deliver_list({record(1), record(0)});
    ASSERT_TRUE(pump(*browser, [&] { return statuses.back() == first + " updated."; }));
    EXPECT_EQ(browser->rows()[0].get_text("hostname"), "Listed 1");
    EXPECT_EQ(browser->rows()[1].get_text("hostname"), "Server 0");
    // Its server left the shown rows meanwhile: nothing takes the answer, and the status does
    // not go on saying it is refreshing.
    browser->refresh_server(1);
    ServerFilter only_listed;
    only_listed.text = "Listed";
    browser->set_filter(only_listed);
    threads.join();
    queue.drain();
    EXPECT_NE(statuses.back(), "Refreshing server " + address + "...");
    ASSERT_EQ(browser->rows().size(), 1u);
    EXPECT_EQ(browser->rows()[0].get_text("hostname"), "Listed 1");
    browser->set_filter({});
    browser->deliver_list({record(1)});
    // A new list meanwhile has its own text, which stays.
    browser->refresh_server(1);
    browser->deliver_list({record(0)});
    threads.join();
    queue.drain();
    EXPECT_EQ(statuses.back(), "Found 1 servers.");
    EXPECT_EQ(browser->rows()[0].get_text("hostname"), "Listed 0");
}

// A recent server is joined with the list's own record when listed, else with its answer to one
// question; a silent one is not joined. Joins are remembered newest first.
TEST_F(ServerBrowserTest, RecentServersAreFoundInTheListOrAskedOnce) {
    start(numbered_servers(3));
    const auto addresses = simulator->server_addresses();
    auto recent = [&](int i) {
        return RecentServer{addresses[i].host, addresses[i].port, "Old name", 0};
    };
    auto browser = make_browser();
    ServerRecord listed;
    listed.set("hostname", "Listed 0");
    listed.set("ip", addresses[0].host);
    listed.set("port", addresses[0].port);
    browser->deliver_list({listed});
    const std::size_t queries_before = simulator->farm().total_queries();

    std::vector<std::string> joined;
    auto join = [&](const ServerRecord& server) { joined.push_back(server.get_text("hostname")); };
    browser->find_recent(recent(0), join);
    EXPECT_EQ(joined, std::vector<std::string>{"Listed 0"}) << "taken from the list at once";

    browser->find_recent(recent(1), join);
    EXPECT_EQ(statuses.back(), "Asking " + recent(1).address() + "...");
    ASSERT_TRUE(pump(*browser, [&] { return joined.size() == 2; }));
    EXPECT_EQ(joined.back(), "Server 1");
    EXPECT_EQ(statuses.back(), "Ready.");

    browser->find_recent(recent(2), join);
    ASSERT_TRUE(pump(*browser, [&] {
        return statuses.back() == "Server " + recent(2).address() + " did not respond.";
    }));
    EXPECT_EQ(joined.size(), 2u);
    // One query for the answering server, each of the query's sends for the silent one.
    EXPECT_EQ(simulator->farm().total_queries(), queries_before + 1 + GAMESPY_QUERY_SENDS);

    EXPECT_TRUE(browser->remember_joined(addresses[0].host, addresses[0].port, "Listed 0"));
    EXPECT_TRUE(browser->remember_joined(addresses[1].host, addresses[1].port, "Server 1"));
    const std::vector<RecentServer> kept = make_browser()->recent_servers();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "Server 1");
    EXPECT_EQ(kept[1].name, "Listed 0");
    EXPECT_GT(kept[0].joined_unix, 0);
}

// Rows that come while the search runs take their places in the sort at once, and the server
// picked among them stays picked as others come in above it.
TEST_F(ServerBrowserTest, ArrivingRowsTakeTheirPlacesInTheSort) {
    struct Arrival {
        const char* name;
        int players;
        std::chrono::milliseconds delay;
    };
    const Arrival arrivals[] = {{"Few", 1, 0ms}, {"Many", 9, 600ms}, {"Some", 5, 1200ms}};
    sim::Scene scene;
    for (const Arrival& a : arrivals) {
        sim::SceneServer s;
        s.config.hostname = a.name;
        s.config.numplayers = a.players;
        s.config.delay = a.delay;
        scene.servers.push_back(s);
    }
    start(std::move(scene));
    BrowserPolicy sorted = policy();
    sorted.sort = [](std::vector<ServerRecord>& rows, std::string_view column, bool ascending) {
        fear::sort_servers(rows, column, ascending);
    };
    auto browser = std::make_unique<ServerBrowser>(std::make_shared<ConfigManager>(), sorted,
                                                   threads.runner(), queue.dispatcher());
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& r : browser->rows()) out.push_back(r.get_text("hostname"));
        return out;
    };
    ASSERT_TRUE(browser->search());  // fullest first
    ASSERT_TRUE(pump(*browser, [&] { return browser->rows().size() == 1; }));
    browser->select(0);
    ASSERT_TRUE(pump(*browser, [&] { return browser->rows().size() == 2; }));
    EXPECT_TRUE(browser->search_running());
    EXPECT_EQ(names(), (std::vector<std::string>{"Many", "Few"}));
    EXPECT_EQ(browser->selected_row(), 1u);
    ASSERT_TRUE(pump(*browser, [&] { return !browser->search_running(); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"Many", "Some", "Few"}));
    ASSERT_NE(browser->selected_server(), nullptr);
    EXPECT_EQ(browser->selected_server()->get_text("hostname"), "Few");
}

// Both windows' searches count the answers against the addresses asked until every answer is in.
TEST_F(ServerBrowserTest, RunningSearchCountsItsAnswers) {
    for (const bool steps : {false, true}) {
        SCOPED_TRACE(steps ? "tells its steps" : "one status");
        sim::Scene scene;
        const std::chrono::milliseconds delays[] = {0ms, 900ms, 0ms};
        for (int i = 0; i < 3; ++i) {
            sim::SceneServer s;
            s.config.hostname = "Server " + std::to_string(i);
            s.config.delay = delays[i];
            s.config.silent = i == 2;
            scene.servers.push_back(s);
        }
        // No last search to show, nor its addresses: the count stands alone in the status.
        std::filesystem::remove(folder.data_folder() / SNAPSHOT_FILE_NAME);
        std::filesystem::remove(folder.data_folder() / SERVER_CACHE_FILE_NAME);
        start(std::move(scene));
        statuses.clear();
        BrowserPolicy counted = policy();
        counted.tells_search_steps = steps;
        ServerBrowser browser(std::make_shared<ConfigManager>(), counted, threads.runner(),
                              queue.dispatcher());
        ServerBrowser::Events events;
        events.status = [this](const std::string& text) { statuses.push_back(text); };
        browser.listen(std::move(events));
        auto told = [&](const std::string& text) {
            return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
        };
        ASSERT_TRUE(browser.search());
        ASSERT_TRUE(pump(browser, [&] { return told("Finding servers... 1 of 3 answered"); }));
        EXPECT_TRUE(browser.search_running());
        ASSERT_TRUE(pump(browser, [&] { return !browser.search_running(); }));
        EXPECT_TRUE(told("Finding servers... 2 of 3 answered"));
        EXPECT_FALSE(told("Finding servers... 3 of 3 answered"));
        EXPECT_EQ(statuses.back(), "Found 2 servers.");
        threads.join();
        simulator.reset();
    }
}

TEST_F(ServerBrowserTest, ResultsAfterTheBrowserIsGoneAreDropped) {
    sim::Scene scene;
    sim::SceneServer s;
    s.config.delay = 100ms;
    scene.servers.push_back(s);
    start(std::move(scene));
    auto browser = make_browser();
    ASSERT_TRUE(browser->search());
    // The answer is delayed by 100 ms, so the search is normally still under way when the browser
    // is destroyed.
    browser.reset();
    threads.join();
    // The search's results and status texts were posted for a browser that is gone.
    EXPECT_GT(queue.drain(), 0);
    // One status is allowed because search may report its start before the reset; a second would
    // have come from a callback run afterwards.
    EXPECT_TRUE(statuses.size() <= 1u) << "told after it was destroyed";
}

}  // namespace
}  // namespace tarnwick
