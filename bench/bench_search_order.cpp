// The order of a search's tail: 400 simulated servers answering after a random 20 to 150 ms, some
// silent, spread through the address order: 15 (fewer than the 20 query lanes) and 25 (more).
// Each round runs the whole search pipeline three times over the same scene: a first search
// (nothing known), a warm one (the snapshot and its silent servers from the first) and a cold
// one with the address cache but no snapshot, as after an update that left only the cache. Each
// is timed from the first query to the last answer and set against the ideal: the 20-wide
// schedule that starts the longest queries first. Targets: warm never slower than cold (either
// kind; when both ask in the same order, within 1 % of timing noise), cold with a cache within
// 1.1 x of the ideal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_search.h"
#include "services/discovery/server_snapshot.h"
#include "simulated_community.h"
#include "simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int SERVERS = 400;
constexpr int ROUNDS = 3;
constexpr double COLD_TARGET = 1.1;
constexpr double NOISE = 1.01;

// The longest queries first, each on the lane that frees first: the best a 20-wide search does.
double ideal_ms(tarnwick::sim::GameServerFarm& farm, const std::vector<int>& ids) {
    std::vector<double> costs;
    for (int id : ids) {
        const auto config = farm.config(id);
        costs.push_back(config->silent ? tarnwick::bench::as_ms(tarnwick::GAMESPY_QUERY_TIMEOUT)
                                       : static_cast<double>(config->delay.count()));
    }
    std::sort(costs.begin(), costs.end(), std::greater<>());
    std::priority_queue<double, std::vector<double>, std::greater<>> lanes;
    for (int i = 0; i < tarnwick::QUERY_WORKERS; ++i) lanes.push(0);
    double end = 0;
    for (double cost : costs) {
        const double finish = lanes.top() + cost;
        end = std::max(end, finish);
        lanes.pop();
        lanes.push(finish);
    }
    return end;
}

// The query phase of one run of the pipeline: from the scan's start to the last answer.
double search_ms(tarnwick::sim::Simulator& simulator) {
    tarnwick::SearchPipelineOptions options;
    Clock::time_point started{}, ended{};
    options.on_scanning = [&](std::size_t) { started = Clock::now(); };
    options.before_geolocation = [&] { ended = Clock::now(); };
    tarnwick::run_full_search(simulator.master_list_urls(), options);
    return tarnwick::bench::as_ms(ended - started);
}

}  // namespace

int main() {
    const fs::path public_folder =
        fs::temp_directory_path() / ("tarnwick-bench-order-" + std::to_string(::getpid()));
    fs::create_directories(public_folder);
    setenv("PUBLIC", public_folder.c_str(), 1);
    const fs::path data_folder = tarnwick::platform::data_folder();
    const fs::path cache_file = data_folder / std::string(tarnwick::SERVER_CACHE_FILE_NAME);

    bool warm_met = true, cold_met = true;
    for (const int silent_servers : {15, 25}) {
        std::vector<double> warm_ratios, cold_ratios, first_ratios;
        for (int round = 0; round < ROUNDS; ++round) {
            std::error_code ec;
            fs::remove_all(data_folder, ec);
            tarnwick::bench::Community community = tarnwick::bench::make_community(
                {20, 150, 0, static_cast<unsigned>(2000 + round), SERVERS, silent_servers});
            tarnwick::sim::Simulator& simulator = *community.simulator;
            tarnwick::set_geolocation_base_url(simulator.geo().base_url());
            tarnwick::IP_COUNTRY_CACHE.clear();
            const double ideal = ideal_ms(simulator.farm(), simulator.scene_server_ids());

            const double first = search_ms(simulator);
            const double warm = search_ms(simulator);
            // Only the address cache left, as the last search wrote it.
            for (const auto& entry : fs::directory_iterator(data_folder))
                if (entry.path() != cache_file) fs::remove(entry.path(), ec);
            const double cold = search_ms(simulator);

            first_ratios.push_back(first / ideal);
            warm_ratios.push_back(warm / ideal);
            cold_ratios.push_back(cold / ideal);
            warm_met = warm_met && warm <= NOISE * std::min(first, cold);
            cold_met = cold_met && cold <= COLD_TARGET * ideal;
            std::printf(
                "round %d: %d servers, %d silent; ideal %.0f ms; first (nothing known) %.0f ms = "
                "%.2f x; warm %.0f ms = %.2f x; cold with a cache %.0f ms = %.2f x\n",
                round + 1, SERVERS, silent_servers, ideal, first, first / ideal, warm, warm / ideal,
                cold, cold / ideal);
        }
        auto spread = [](const char* name, std::vector<double> ratios) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("%-28s %.2f / %.2f / %.2f x the ideal (lowest / median / highest)\n", name,
                        ratios.front(), ratios[ratios.size() / 2], ratios.back());
        };
        std::printf("%d silent:\n", silent_servers);
        spread("  first (nothing known)", first_ratios);
        spread("  warm", warm_ratios);
        spread("  cold with a cache", cold_ratios);
    }
    std::printf("%s\n", warm_met ? "warm target met" : "WARM TARGET MISSED (slower than cold)");
    std::printf("%s\n",
                cold_met ? "cold target met" : "COLD TARGET MISSED (more than 1.1 x the ideal)");
    std::error_code ec;
    fs::remove_all(public_folder, ec);
    return warm_met && cold_met ? 0 : 1;
}
