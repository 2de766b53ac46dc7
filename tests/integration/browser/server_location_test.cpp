// Where a server is comes from the geolocation only: a reply that names its own country keeps
// the located one, after the search and after a refresh of its row.
#include <gtest/gtest.h>

#include <string>

#include "services/browser/server_browser.h"
#include "services/core/web_hosts.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_search.h"
#include "services/settings/config_manager.h"
#include "simulator_scene.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// One search and one refresh run against a simulated server whose reply claims a false country and
// address. Both times the row must show the located country and the address that was queried.
TEST(ServerLocation, ReplyCannotSetItsOwnCountry) {
    test::TempPublicFolder folder;
    // The cache outlives a single test, so a country already stored for the same loopback address
    // could otherwise stand in for the lookup.
    IP_COUNTRY_CACHE.clear();
    sim::Scene scene;
    sim::SceneServer server;
    server.config.hostname = "Claims";
    server.config.extra = {{"country", "Fake"}, {"country_code", "zz"}, {"ip", "6.6.6.6"}};
    server.country = sim::GeoCountry{"DE", "Germany"};
    scene.servers.push_back(server);
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(folder.data_folder()));
    set_geolocation_base_url(simulator.http().base_url());

    test::ManualDispatcher queue;
    test::JoinedThreads threads;
    BrowserPolicy policy;
    policy.country_name_key = std::string(THEMED_COUNTRY_NAME_KEY);
    std::vector<std::string> statuses;
    {
        ServerBrowser browser(std::make_shared<ConfigManager>(), policy, threads.runner(),
                              queue.dispatcher());
        ServerBrowser::Events events;
        events.status = [&](const std::string& text) { statuses.push_back(text); };
        browser.listen(std::move(events));
        // Nothing else empties the queue, so each poll first runs the queued calls and takes the
        // answers on this thread, then tests the condition.
        auto pump = [&](const std::function<bool()>& done) {
            return test::wait_for([&] {
                queue.drain();
                browser.take_answers();
                return done();
            });
        };
        ASSERT_TRUE(browser.search());
        ASSERT_TRUE(pump([&] { return !browser.search_running() && browser.rows().size() == 1; }));
        const auto where = [&] {
            const ServerRecord& row = browser.rows().at(0);
            return row.get_text("country_code") + " " + row.get_text("country") + " " +
                   row.get_text("ip");
        };
        const std::string ip = simulator.server_addresses().at(0).host;
        EXPECT_EQ(where(), "de Germany " + ip);

        browser.refresh_server(0);
        ASSERT_TRUE(pump([&] { return statuses.back().find(" updated.") != std::string::npos; }))
            << statuses.back();
        EXPECT_EQ(where(), "de Germany " + ip);
    }
    // The runner's threads are joined only after the inner block has destroyed the browser.
    threads.join();
    // The base URL is process-wide, so it is put back before the simulator behind it goes away.
    set_geolocation_base_url(std::string(web_hosts::GEOLOCATION_BASE_URL));
}

}  // namespace
}  // namespace tarnwick
