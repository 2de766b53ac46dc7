#pragma once
// The simulated community of the window benchmarks: 1,000 game servers on 200 loopback
// addresses with countries, answers after a random delay, a share that never answers; and the
// settings file that points a data folder at it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "services/discovery/gamespy2.h"
#include "services/discovery/server_discovery.h"
#include "simulator.h"

namespace tarnwick::bench {

inline constexpr int COMMUNITY_SERVERS = 1000;
inline constexpr int COMMUNITY_HOSTS = 200;  // several servers share an address, as on the lists

struct SceneShape {
    int min_delay_ms;
    int max_delay_ms;
    double silent_share;
    unsigned seed;
    int servers = COMMUNITY_SERVERS;
    // How many never answer, spread evenly over the list; -1: silent_share of them at random.
    int silent_servers = -1;
};

struct Community {
    std::unique_ptr<sim::Simulator> simulator;
    int silent = 0;
    double ideal_ms = 0;     // every wait spread evenly over the 20 query lanes
    double schedule_ms = 0;  // 20 lanes taking the addresses in the search's order
};

inline double as_ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Started; exits the benchmark when the simulator cannot start.
inline Community make_community(const SceneShape& shape) {
    static const char* const maps[] = {"Docks", "Bypass",   "Underpass",
                                       "Farm",  "Worksite", "Offices"};
    static const char* const modes[] = {"dm", "tdm", "ctf", "sdm", "ctrl"};
    static const std::pair<const char*, const char*> countries[] = {
        {"DE", "Germany"}, {"US", "United States"}, {"FR", "France"},      {"GB", "United Kingdom"},
        {"BR", "Brazil"},  {"RU", "Russia"},        {"NL", "Netherlands"}, {"SE", "Sweden"}};

    std::mt19937 rng(shape.seed);
    std::uniform_int_distribution<int> delay(shape.min_delay_ms, shape.max_delay_ms);
    std::bernoulli_distribution silent(shape.silent_share);
    const double timeout_ms = as_ms(GAMESPY_QUERY_TIMEOUT);
    sim::Scene scene;
    std::vector<double> costs;
    Community community;
    for (int i = 0; i < shape.servers; ++i) {
        sim::SceneServer server;
        const int host = i % COMMUNITY_HOSTS;
        server.config.host =
            "127.0." + std::to_string(10 + host / 250) + "." + std::to_string(1 + host % 250);
        const auto& country = countries[host % std::size(countries)];
        server.country = sim::GeoCountry{country.first, country.second};
        server.config.hostname =
            "[" + std::string(country.first) + "] Bench server " + std::to_string(i);
        server.config.mapname = maps[rng() % std::size(maps)];
        server.config.gametype = modes[rng() % std::size(modes)];
        const int players = static_cast<int>(rng() % 9);
        for (int p = 0; p < players; ++p)
            server.config.players.push_back(
                {"Player" + std::to_string(p), static_cast<int>(rng() % 40), 30 + p * 7});
        server.config.delay = std::chrono::milliseconds(delay(rng));
        server.config.silent = shape.silent_servers < 0
                                   ? silent(rng)
                                   : (i + 1) * shape.silent_servers / shape.servers !=
                                         i * shape.silent_servers / shape.servers;
        if (server.config.silent) ++community.silent;
        const double cost =
            server.config.silent ? timeout_ms : static_cast<double>(server.config.delay.count());
        community.ideal_ms += cost;
        costs.push_back(cost);
        scene.servers.push_back(std::move(server));
    }
    community.ideal_ms /= QUERY_WORKERS;
    community.simulator = std::make_unique<sim::Simulator>(std::move(scene));
    if (!community.simulator->start()) {
        std::fprintf(stderr, "simulator: %s\n", community.simulator->error().c_str());
        std::exit(2);
    }

    std::map<ServerAddress, double> by_address;
    const auto& ids = community.simulator->scene_server_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto address = community.simulator->farm().address(ids[i]);
        by_address[{address->host, address->port}] = costs[i];
    }
    std::priority_queue<double, std::vector<double>, std::greater<>> lanes;
    for (int i = 0; i < QUERY_WORKERS; ++i) lanes.push(0);
    for (const auto& [address, cost] : by_address) {
        const double finish = lanes.top() + cost;
        lanes.pop();
        lanes.push(finish);
        community.schedule_ms = std::max(community.schedule_ms, finish);
    }
    return community;
}

// Settings that exist already (so no first-start diagnostics), the master list and the
// geolocation service of the simulator, every other web address a closed loopback port, and a
// close that ends the program instead of hiding it; ui_style picks the window.
inline void write_settings(const std::filesystem::path& data_folder, sim::Simulator& simulator,
                           const char* ui_style = "FEAR") {
    std::filesystem::create_directories(data_folder);
    std::ofstream(data_folder / "launcher_config.ini")
        << "[General]\nui_style = " << ui_style << "\nminimize_to_tray = False\n\n"
        << "[Advanced]\nserver_list_url = " << simulator.master_list_urls().at(0) << "\n"
        << "server_list_url_2 = \n"
        << "lobby_url = http://127.0.0.1:9/api/lobby.php\n"
        << "update_check_url = http://127.0.0.1:9/api/updates.json\n"
        << "motd_url = http://127.0.0.1:9/motd\n"
        << "geolocation_url = " << simulator.http().base_url() << "\n\n";
}

}  // namespace tarnwick::bench
