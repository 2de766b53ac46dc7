// Servers found when datagrams are lost: 1,000 simulated servers on loopback, 20 of them silent,
// asked 20 at a time as a search asks them, first without loss, then dropping 5 % of queries and,
// independently, 5 % of answers. Each way of sending is run for several rounds: one datagram a
// server, one resend half-way (for comparison) and the program's own (GAMESPY_QUERY_SENDS).
// Prints the live servers found and the wall time of each round, with the lowest, median and
// highest. Targets: with loss, at least 99.5 % of the live servers found in every round and no
// round slower than one datagram a server; without loss, the program's sends take no longer than
// one datagram (a silent server costs the time-out and no more). One round trip is lost 9.75 % of
// the time, so one resend finds 99.05 % and two 99.91 %.
#include <algorithm>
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
constexpr int SILENT = 20;
constexpr int LIVE = SERVERS - SILENT;
constexpr int LANES = 20;
constexpr int ROUNDS = 5;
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

struct Series {
    std::vector<Round> rounds;
    int fewest_found() const {
        int least = LIVE;
        for (const Round& r : rounds) least = std::min(least, r.found);
        return least;
    }
    double slowest() const {
        double most = 0;
        for (const Round& r : rounds) most = std::max(most, r.seconds);
        return most;
    }
};

Series run(const std::vector<sim::SimAddress>& addresses, int sends) {
    Series series;
    for (int i = 0; i < ROUNDS; ++i) series.rounds.push_back(search(addresses, sends));
    return series;
}

void print(const char* name, const Series& series) {
    std::vector<int> found;
    std::vector<double> seconds;
    for (const Round& r : series.rounds) {
        found.push_back(r.found);
        seconds.push_back(r.seconds);
    }
    std::sort(found.begin(), found.end());
    std::sort(seconds.begin(), seconds.end());
    const auto share = [](int n) { return 100.0 * n / LIVE; };
    std::printf("%-34s found %6.2f / %6.2f / %6.2f %%   time %5.2f / %5.2f / %5.2f s\n", name,
                share(found.front()), share(found[found.size() / 2]), share(found.back()),
                seconds.front(), seconds[seconds.size() / 2], seconds.back());
}

}  // namespace

int main() {
    sim::GameServerFarm farm;
    std::vector<int> ids;
    for (int i = 0; i < SERVERS; ++i) {
        sim::GameServerConfig config;
        // Spread through the list, as dead entries are in a real one.
        config.silent = i % (SERVERS / SILENT) == SERVERS / SILENT - 1;
        ids.push_back(farm.add(config));
    }
    std::vector<sim::SimAddress> addresses;
    for (int id : ids) {
        if (id < 0) {
            std::printf("could not open %d servers\n", SERVERS);
            return 2;
        }
        addresses.push_back(*farm.address(id));
    }
    if (!farm.start()) return 2;

    const Series clean_once = run(addresses, 1);
    const Series clean = run(addresses, GAMESPY_QUERY_SENDS);
    for (int id : ids) farm.update(id, [](sim::GameServerConfig& c) { c.loss = LOSS_EACH_WAY; });
    const Series once = run(addresses, 1);
    const Series twice = run(addresses, 2);
    const Series lossy = run(addresses, GAMESPY_QUERY_SENDS);
    farm.stop();

    std::printf(
        "%d servers (%d live, %d silent), %d lanes, %d rounds each; lowest / median / "
        "highest\n",
        SERVERS, LIVE, SILENT, LANES, ROUNDS);
    print("no loss, one datagram", clean_once);
    print("no loss, the program's", clean);
    print("5 % lost, one datagram", once);
    print("5 % lost, one resend half-way", twice);
    print("5 % lost, the program's", lossy);
    std::printf("the program's: %d datagrams a server at most\n", GAMESPY_QUERY_SENDS);

    bool ok = true;
    if (lossy.fewest_found() < FOUND_TARGET * LIVE) {
        std::printf("FOUND TARGET MISSED: %.2f %% in the worst round, %.1f %% wanted\n",
                    100.0 * lossy.fewest_found() / LIVE, 100 * FOUND_TARGET);
        ok = false;
    }
    if (lossy.slowest() > once.slowest()) {
        std::printf("TIME TARGET MISSED: with loss slower than one datagram a server\n");
        ok = false;
    }
    // A silent server costs the time-out whatever is sent, so the search ends with it.
    if (clean.slowest() > clean_once.slowest() + 0.1) {
        std::printf("TIME TARGET MISSED: without loss slower than one datagram a server\n");
        ok = false;
    }
    if (ok) std::printf("target met\n");
    return ok ? 0 : 1;
}
