// The country cache at 100,000 entries: loading the file, saving it, and a search's lookups of
// 20 new addresses against the simulated geolocation service on loopback (which save the file
// once). Also the load of a cache near the 32 MB cap. Targets: load and save under 1 s each at
// 100,000 entries, the 20 new lookups under 2 s in all.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/discovery/geolocator.h"
#include "simulator.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ENTRIES = 100000;
constexpr int NEW_ADDRESSES = 20;
constexpr double LOAD_TARGET_MS = 1000;
constexpr double SAVE_TARGET_MS = 1000;
constexpr double LOOKUPS_TARGET_MS = 2000;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ip(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

// Entries in the file's own format, in an order no sorted map gives back.
void write_cache(const std::filesystem::path& file, int entries, const std::string& name) {
    std::ofstream out(file, std::ios::binary);
    out << "{";
    for (int i = 0; i < entries; ++i) {
        const int n = static_cast<int>((static_cast<long long>(i) * 7919) % entries);
        out << (i ? ",\n" : "\n") << "    \"" << ip(n) << "\": [\n        \"de\",\n        \""
            << name << "\"\n    ]";
    }
    out << "\n}";
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
    const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    fs::create_directories(data);
    setenv("PUBLIC", root.c_str(), 1);
    const fs::path file = data / std::string(CACHE_FILE);

    sim::Simulator simulator;
    if (!simulator.start()) {
        std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
        return 2;
    }
    set_geolocation_base_url(simulator.geo().base_url());

    bool ok = true;
    write_cache(file, ENTRIES, "Germany");
    auto started = Clock::now();
    load_ip_cache();
    const double load_ms = ms_since(started);
    const std::size_t loaded = IP_COUNTRY_CACHE.size();

    started = Clock::now();
    save_ip_cache();
    const double save_ms = ms_since(started);

    std::vector<std::string> fresh;
    for (int i = 0; i < NEW_ADDRESSES; ++i) fresh.push_back("192.0.2." + std::to_string(i + 1));
    started = Clock::now();
    const auto found = locate_all(fresh);
    const double lookups_ms = ms_since(started);
    const std::size_t after = IP_COUNTRY_CACHE.size();
    std::printf(
        "%d entries (%ju bytes): load %.0f ms (target < %.0f), %zu loaded; save %.0f ms (target "
        "< %.0f); %d new addresses in one search %.0f ms (target < %.0f), %zu entries after\n",
        ENTRIES, static_cast<std::uintmax_t>(fs::file_size(file)), load_ms, LOAD_TARGET_MS, loaded,
        save_ms, SAVE_TARGET_MS, NEW_ADDRESSES, lookups_ms, LOOKUPS_TARGET_MS, after);
    ok = loaded == static_cast<std::size_t>(ENTRIES) && after == loaded + NEW_ADDRESSES &&
         found.size() == fresh.size() && load_ms < LOAD_TARGET_MS && save_ms < SAVE_TARGET_MS &&
         lookups_ms < LOOKUPS_TARGET_MS;

    // Near the 32 MB cap: long country names make each entry larger.
    const int near_cap_entries = 250000;
    write_cache(file, near_cap_entries, std::string(60, 'n'));
    IP_COUNTRY_CACHE.clear();
    started = Clock::now();
    start_loading_ip_cache();
    const double start_ms = ms_since(started);
    save_ip_cache();  // waits for the load
    const double loaded_ms = ms_since(started);
    std::printf(
        "%d entries (%ju bytes, cap %zu): start-up waits %.2f ms for the background load; the "
        "load and a save took %.0f ms, %zu loaded\n",
        near_cap_entries, static_cast<std::uintmax_t>(fs::file_size(file)), start_ms, loaded_ms,
        MAX_CACHE_FILE_BYTES, IP_COUNTRY_CACHE.size());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (ru_maxrss): %ld KiB\n", usage.ru_maxrss);
    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    simulator.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok ? 0 : 1;
}
