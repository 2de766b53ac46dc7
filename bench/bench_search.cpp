// A whole server search over 400 simulated servers: each answers after a random 20 to 150 ms,
// 5 % never answer. Compares the wall time with the ideal for 20 queries at a time, for a cold
// search (no snapshot of an earlier search) and then a warm one over the same scene, which asks
// first the servers that did not answer the cold one. Both are judged against the 20-lane
// schedule of their own query order (what the search promises: 20 at a time, in that order);
// the efficiency against the ideal is printed as the figure beside it.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <thread>

#include "services/discovery/server_discovery.h"
#include "services/discovery/server_snapshot.h"
#include "simulator.h"

namespace {

using namespace std::chrono_literals;

constexpr int SERVERS = 400;
constexpr int MIN_DELAY_MS = 20;
constexpr int MAX_DELAY_MS = 150;
constexpr double SILENT_SHARE = 0.05;
constexpr int ROUNDS = 3;
// A cold search takes the addresses in the cache's order, so a silent server near the end leaves
// a tail no implementation avoids. A warm one puts at most 20 of last time's silent servers
// first (the cap that keeps a hostile list of dead addresses from holding the rest back), so
// with more than 20 silent its order leaves a tail too. Each is judged against the 20-lane
// schedule of its own order.
constexpr double TARGET_SCHEDULE_SHARE = 0.95;
constexpr auto THREAD_SAMPLE_INTERVAL = 2ms;

int current_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

// What 20 workers taking the addresses in the given order cannot beat: a server that costs the
// whole time-out near the end leaves the others idle, whatever the implementation.
double lane_schedule_ms(const std::vector<tarnwick::ServerAddress>& order,
                        const std::map<tarnwick::ServerAddress, double>& cost) {
    std::priority_queue<double, std::vector<double>, std::greater<>> lanes;
    for (int i = 0; i < tarnwick::QUERY_WORKERS; ++i) lanes.push(0);
    double schedule_ms = 0;
    for (const auto& address : order) {
        double finish = lanes.top() + cost.at(address);
        lanes.pop();
        lanes.push(finish);
        schedule_ms = std::max(schedule_ms, finish);
    }
    return schedule_ms;
}

// Runs one search while sampling the process's thread count; returns the wall time.
template <class Search>
double timed_search(Search&& search, int& threads_before, int& peak) {
    std::atomic<bool> done{false};
    std::atomic<int> peak_threads{current_threads()};
    threads_before = peak_threads;
    std::thread sampler([&] {
        while (!done) {
            int now = current_threads();
            if (now > peak_threads) peak_threads = now;
            std::this_thread::sleep_for(THREAD_SAMPLE_INTERVAL);
        }
    });
    auto started = std::chrono::steady_clock::now();
    search();
    double measured_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    done = true;
    sampler.join();
    peak = peak_threads.load();
    return measured_ms;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path public_folder =
        fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(::getpid()));
    fs::create_directories(public_folder);
    setenv("PUBLIC", public_folder.c_str(), 1);

    const fs::path data_folder =
        public_folder / "Documents" / "Monolith Productions" / "FEARCombat";
    const fs::path snapshot_file = data_folder / std::string(tarnwick::SNAPSHOT_FILE_NAME);
    bool all_met = true;
    bool warm_met = true;
    double cold_worst_share = 1e9, warm_worst_share = 1e9, cold_worst_efficiency = 1e9,
           warm_worst_efficiency = 1e9, warm_over_cold_worst = 0;
    int warm_worst_silent = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        fs::remove(data_folder / "serverlist.txt");
        fs::remove(snapshot_file);
        std::mt19937 rng(1000 + round);
        std::uniform_int_distribution<int> delay(MIN_DELAY_MS, MAX_DELAY_MS);
        std::bernoulli_distribution silent(SILENT_SHARE);

        tarnwick::sim::Simulator simulator;
        double ideal_ms = 0;
        int silent_count = 0;
        std::vector<double> costs;
        for (int i = 0; i < SERVERS; ++i) {
            tarnwick::sim::GameServerConfig config;
            config.host = "127.0.0." + std::to_string(1 + i % 50);
            config.hostname = "Bench " + std::to_string(i);
            config.players = {{"Ann", 10, 40}, {"Bo", 5, 60}, {"Cy", 1, 90}};
            config.delay = std::chrono::milliseconds(delay(rng));
            config.silent = silent(rng);
            if (config.silent) {
                ++silent_count;
                ideal_ms +=
                    std::chrono::duration<double, std::milli>(tarnwick::GAMESPY_QUERY_TIMEOUT)
                        .count();
            } else {
                ideal_ms += static_cast<double>(config.delay.count());
            }
            costs.push_back(config.silent ? std::chrono::duration<double, std::milli>(
                                                tarnwick::GAMESPY_QUERY_TIMEOUT)
                                                .count()
                                          : static_cast<double>(config.delay.count()));
            if (simulator.farm().add(config) < 0) {
                std::fprintf(stderr, "cannot bind server %d\n", i);
                return 1;
            }
        }
        ideal_ms /= tarnwick::QUERY_WORKERS;
        if (!simulator.start()) {
            std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
            return 1;
        }
        simulator.publish_servers();

        std::map<tarnwick::ServerAddress, double> by_address;
        tarnwick::AddressSet all_addresses;
        for (int id = 0; id < SERVERS; ++id) {
            auto address = simulator.farm().address(id);
            by_address[{address->host, address->port}] = costs[static_cast<std::size_t>(id)];
            all_addresses.insert({address->host, address->port});
        }
        // The search's usual order: host text, then port.
        double schedule_ms =
            lane_schedule_ms(tarnwick::query_order(all_addresses, std::nullopt), by_address);

        std::vector<tarnwick::ServerRecord> records;
        int threads_before = 0, peak_threads = 0;
        double measured_ms = timed_search(
            [&] { records = tarnwick::find_all_servers(simulator.master_list_urls()); },
            threads_before, peak_threads);

        double efficiency = ideal_ms / measured_ms;
        all_met = all_met && schedule_ms / measured_ms >= TARGET_SCHEDULE_SHARE &&
                  static_cast<int>(records.size()) == SERVERS - silent_count;
        cold_worst_share = std::min(cold_worst_share, schedule_ms / measured_ms);
        cold_worst_efficiency = std::min(cold_worst_efficiency, efficiency);
        std::printf(
            "round %d: servers=%d silent=%d answered=%zu ideal=%.0f ms measured=%.0f ms "
            "efficiency=%.3f; 20-lane schedule in search order=%.0f ms, "
            "schedule/measured=%.3f (target >= %.2f); threads before=%d peak=%d "
            "(sampler and simulator included)\n",
            round + 1, SERVERS, silent_count, records.size(), ideal_ms, measured_ms, efficiency,
            schedule_ms, schedule_ms / measured_ms, TARGET_SCHEDULE_SHARE, threads_before,
            peak_threads);

        // Warm: the same scene searched again, as the next launch or refresh would, with the
        // order taken from the snapshot the first search left.
        if (!tarnwick::save_snapshot(snapshot_file, {tarnwick::unix_seconds_now(), records})) {
            std::fprintf(stderr, "cannot write the snapshot\n");
            return 1;
        }
        auto previous = tarnwick::load_snapshot(snapshot_file);
        if (!previous) {
            std::fprintf(stderr, "cannot read the snapshot back\n");
            return 1;
        }
        tarnwick::SearchOptions warm;
        warm.answered_last_time = tarnwick::snapshot_addresses(*previous);
        double warm_schedule_ms = lane_schedule_ms(
            tarnwick::query_order(all_addresses, warm.answered_last_time), by_address);
        std::vector<tarnwick::ServerRecord> warm_records;
        double warm_ms = timed_search(
            [&] { warm_records = tarnwick::find_all_servers(simulator.master_list_urls(), warm); },
            threads_before, peak_threads);
        double warm_efficiency = ideal_ms / warm_ms;
        warm_met = warm_met && warm_schedule_ms / warm_ms >= TARGET_SCHEDULE_SHARE &&
                   warm_records.size() == records.size();
        warm_worst_share = std::min(warm_worst_share, warm_schedule_ms / warm_ms);
        warm_worst_efficiency = std::min(warm_worst_efficiency, warm_efficiency);
        if (warm_ms / measured_ms > warm_over_cold_worst) {
            warm_over_cold_worst = warm_ms / measured_ms;
            warm_worst_silent = silent_count;
        }
        std::printf(
            "round %d warm: servers=%d silent=%d answered=%zu ideal=%.0f ms measured=%.0f ms "
            "efficiency=%.3f; 20-lane schedule in warm order=%.0f ms, schedule/measured=%.3f "
            "(target >= %.2f); warm/cold=%.3f; threads before=%d peak=%d\n",
            round + 1, SERVERS, silent_count, warm_records.size(), ideal_ms, warm_ms,
            warm_efficiency, warm_schedule_ms, warm_schedule_ms / warm_ms, TARGET_SCHEDULE_SHARE,
            warm_ms / measured_ms, threads_before, peak_threads);
    }
    std::printf("peak memory (ru_maxrss): %ld KiB\n", peak_rss_kib());
    std::printf(
        "RESULT cold search of 400 servers, 20-lane schedule in its order / measured, worst of %d "
        "| %.3f (%.3f of the 20-wide ideal) | >= %.2f, every live server found | %s\n",
        ROUNDS, cold_worst_share, cold_worst_efficiency, TARGET_SCHEDULE_SHARE,
        all_met ? "pass" : "fail");
    std::printf(
        "RESULT warm search of 400 servers, 20-lane schedule in its order / measured, worst of %d "
        "| %.3f (%.3f of the 20-wide ideal) | >= %.2f, every live server found | %s\n",
        ROUNDS, warm_worst_share, warm_worst_efficiency, TARGET_SCHEDULE_SHARE,
        warm_met ? "pass" : "fail");
    std::printf(
        "RESULT warm search time / cold search time, worst of %d | %.3f (%d silent) | none | "
        "not judged: only 20 of last time's silent servers go first, so with more silent the "
        "warm order leaves a tail and can be slower than the cold one\n",
        ROUNDS, warm_over_cold_worst, warm_worst_silent);
    std::printf("%s\n", all_met ? "target met" : "TARGET MISSED");
    std::printf("%s\n", warm_met ? "warm target met" : "WARM TARGET MISSED");
    std::error_code ec;
    fs::remove_all(public_folder, ec);
    return all_met && warm_met ? 0 : 1;
}
