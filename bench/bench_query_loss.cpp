// Servers found when datagrams are lost: 1,000 simulated servers on loopback that drop 5 % of
// queries and, independently, 5 % of answers, asked 20 at a time with one query datagram per
// server, with the program's own count (one resend) and, for comparison, with three. Prints
// servers found and wall time of each, and of a search without loss. Target: at least 99.5 %
// found with loss, in no more time than with one datagram a server. One resend is expected to
// find 99.05 % (a round trip is lost 9.75 % of the time, twice 0.95 %), so the found target
// is missed by design of the single resend; three datagrams would give 99.9 %.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "game_servers.h"
#include "net/udp_exchange.h"
#include "services/discovery/gamespy2.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SERVERS = 1000;
constexpr int LANES = 20;
constexpr double LOSS_EACH_WAY = 0.05;
constexpr double FOUND_TARGET = 0.995;

struct Round {
    int found = 0;
    double seconds = 0;
};

Round search(const std::vector<sim::SimAddress>& addresses, int sends) {
    std::atomic<int> next{0}, found{0};
    const auto started = Clock::now();
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < LANES; ++lane)
        lanes.emplace_back([&] {
            for (int i = next++; i < static_cast<int>(addresses.size()); i = next++) {
                auto result =
                    net::udp_exchange(addresses[i].host, addresses[i].port, GAMESPY_QUERY,
                                      GAMESPY_QUERY_TIMEOUT, GAMESPY_MAX_DATAGRAM, {}, sends);
                if (result.status == net::UdpExchangeResult::Status::answered) ++found;
            }
        });
    for (auto& lane : lanes) lane.join();
    return {found.load(), std::chrono::duration<double>(Clock::now() - started).count()};
}

}  // namespace

int main() {
    sim::GameServerFarm farm;
    std::vector<int> ids;
    for (int i = 0; i < SERVERS; ++i) ids.push_back(farm.add({}));
    std::vector<sim::SimAddress> addresses;
    for (int id : ids) {
        if (id < 0) {
            std::printf("could not open %d servers\n", SERVERS);
            return 2;
        }
        addresses.push_back(*farm.address(id));
    }
    if (!farm.start()) return 2;

    const Round clean = search(addresses, GAMESPY_QUERY_SENDS);
    for (int id : ids) farm.update(id, [](sim::GameServerConfig& c) { c.loss = LOSS_EACH_WAY; });
    const Round once = search(addresses, 1);
    const Round resent = search(addresses, GAMESPY_QUERY_SENDS);
    const Round thrice = search(addresses, 3);
    farm.stop();

    auto line = [](const char* name, const Round& r) {
        std::printf("%-40s %5d of %d found (%.2f %%)  %.2f s\n", name, r.found, SERVERS,
                    100.0 * r.found / SERVERS, r.seconds);
    };
    line("no loss", clean);
    line("5 % lost each way, one datagram", once);
    line("5 % lost each way, the program's", resent);
    line("5 % lost each way, three (comparison)", thrice);
    // A round trip is lost with 1 - 0.95^2 = 9.75 %; each datagram more is another try.
    const double round_lost = 1 - (1 - LOSS_EACH_WAY) * (1 - LOSS_EACH_WAY);
    double expected_lost = 1;
    for (int i = 0; i < GAMESPY_QUERY_SENDS; ++i) expected_lost *= round_lost;
    std::printf("expected found with %d datagrams: %.2f %%\n", GAMESPY_QUERY_SENDS,
                100 * (1 - expected_lost));
    const bool ok = resent.found >= FOUND_TARGET * SERVERS && resent.seconds <= once.seconds;
    if (ok)
        std::printf("target met\n");
    else
        std::printf(
            "FOUND TARGET MISSED (%.1f %% wanted, and no slower than one datagram): a "
            "single resend cannot reach it at this loss\n",
            100 * FOUND_TARGET);
    return ok ? 0 : 1;
}
