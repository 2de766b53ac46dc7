// A master list of host names whose resolver never answers, searched against the simulator on
// loopback. The resolver is given to the search: a name server that stays silent cannot be set
// up for the system's resolver without changing the machine's own configuration, and the
// stand-in blocks exactly as getaddrinfo does on such a server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "services/discovery/server_discovery.h"
#include "simulator.h"
#include "test_support.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr int HUNG_NAMES = 300;
constexpr auto LOOKUP_QUERY_TIMEOUT = 50ms;

// Blocks every lookup until released; counts how many are blocked at once.
struct SilentResolver {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int waiting = 0;
    int most_waiting = 0;

    platform::Ipv4Lookup lookup() {
        std::unique_lock lock(mutex);
        most_waiting = std::max(most_waiting, ++waiting);
        changed.wait(lock, [this] { return released; });
        --waiting;
        changed.notify_all();
        return {};  // failed
    }
    // Lets every blocked lookup end and waits until they have.
    bool release_all() {
        std::unique_lock lock(mutex);
        released = true;
        changed.notify_all();
        return changed.wait_for(lock, 10s, [this] { return waiting == 0; });
    }
};

class NameLookupTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(simulator_.start()) << simulator_.error(); }
    void TearDown() override { EXPECT_TRUE(resolver_->release_all()); }

    test::TempPublicFolder folder_;
    sim::Simulator simulator_;
    std::shared_ptr<SilentResolver> resolver_ = std::make_shared<SilentResolver>();
};

TEST_F(NameLookupTest, SilentResolverHoldsNoMoreLookupsThanTheQueryLanes) {
    std::string list;
    for (int i = 0; i < HUNG_NAMES; ++i) list += "srv" + std::to_string(i) + ".silent.test:27888\n";
    for (const char* name : {"Alpha", "Bravo"}) {
        sim::GameServerConfig config;
        config.hostname = name;
        const int id = simulator_.farm().add(config);
        ASSERT_GE(id, 0);
        list += "127.0.0.1:" + std::to_string(simulator_.farm().address(id)->port) + "\n";
    }
    simulator_.master_list().set_body(list);

    SearchOptions options;
    options.query_timeout = LOOKUP_QUERY_TIMEOUT;
    options.name_lookup = [resolver = resolver_](const std::string&) { return resolver->lookup(); };
    const auto started = std::chrono::steady_clock::now();
    const std::vector<ServerRecord> found =
        find_all_servers(simulator_.master_list_urls(), options);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(found.size(), 2u);
    {
        std::lock_guard lock(resolver_->mutex);
        EXPECT_LE(resolver_->most_waiting, static_cast<int>(net::MAX_NAME_LOOKUPS));
    }
    // Every address's query, lookup included, within its time-out, 20 at a time.
    const auto bound = (HUNG_NAMES + 2 + QUERY_WORKERS - 1) / QUERY_WORKERS * LOOKUP_QUERY_TIMEOUT;
    EXPECT_LT(took, bound + 2s);
}

}  // namespace
}  // namespace tarnwick
