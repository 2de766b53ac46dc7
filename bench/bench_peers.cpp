// What slow or silent peers cost a search, each part in a process of its own:
//   names: a master list of 10,000 host names and a name server that never answers (a silent
//          UDP socket on 127.0.0.1:53 in a private network namespace, so the real system
//          resolver waits on it and nothing leaves the machine). Peak threads and open files of
//          the search, and its time against the query bound (addresses / 20 x time-out). The
//          per-server time-out is cut to QUERY_TIMEOUT so the run takes a minute, not 17.
//   geo:   60 servers whose geolocation answers come just under the service's 2 s time-out; the
//          time of the whole search as the windows run it (queries, countries, snapshot).
//   cache: resident memory of a 30 MB launcher_ip_cache.json once loaded, against the file size.
// Usage: bench_peers [names|geo|cache]... (none: all three). Linux only (/proc, namespaces).
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_search.h"
#include "simulator.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int HOST_NAMES = 10000;
constexpr auto QUERY_TIMEOUT = 100ms;
constexpr int GEO_SERVERS = 60;
constexpr auto GEO_DELAY = 1900ms;
constexpr std::size_t CACHE_FILE_BYTES = 30u * 1024 * 1024;
constexpr auto SAMPLE_INTERVAL = 5ms;

// Targets: lookups take no more threads or files than the query pool's lanes (plus the few the
// program and the simulator hold anyway); a search of silent names ends within its query bound;
// slow geolocation adds at most its pass limit; the loaded cache costs at most twice its file.
constexpr int NAMES_EXTRA_THREADS_TARGET = 2 * QUERY_WORKERS + 10;
constexpr int NAMES_EXTRA_FILES_TARGET = 2 * QUERY_WORKERS + 10;
constexpr double GEO_TARGET_S = 20;
constexpr double CACHE_RATIO_TARGET = 2.0;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long status_field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return 0;
}

int open_files() {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

struct Peaks {
    long threads = 0;
    int files = 0;
};

// Runs work while sampling the process's threads and open files.
Peaks sampled(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    Peaks peaks{status_field("Threads"), open_files()};
    std::thread sampler([&] {
        while (!done) {
            peaks.threads = std::max(peaks.threads, status_field("Threads"));
            peaks.files = std::max(peaks.files, open_files());
            std::this_thread::sleep_for(SAMPLE_INTERVAL);
        }
    });
    work();
    done = true;
    sampler.join();
    return peaks;
}

fs::path make_public_folder(const char* part) {
    fs::path folder = fs::temp_directory_path() / ("tarnwick-bench-peers-" + std::string(part) +
                                                   "-" + std::to_string(getpid()));
    fs::create_directories(folder / "Documents" / "Monolith Productions" / "FEARCombat");
    setenv("PUBLIC", folder.c_str(), 1);
    return folder;
}

bool write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A network namespace of this process's own (only its loopback) and a resolv.conf that names a
// server on 127.0.0.1 that reads nothing and answers nothing.
bool enter_silent_resolver_world(const fs::path& folder, int& silent_socket) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
            std::perror("unshare");
            return false;
        }
        write_text("/proc/self/setgroups", "deny");
        write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("mount private");
        return false;
    }
    const fs::path resolv = folder / "resolv.conf";
    if (!write_text(resolv, "nameserver 127.0.0.1\n") ||
        mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        std::perror("bind resolv.conf");
        return false;
    }
    int control = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        std::perror("lo flags");
        return false;
    }
    request.ifr_flags |= IFF_UP;
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        std::perror("lo up");
        return false;
    }
    close(control);
    silent_socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (silent_socket < 0 ||
        bind(silent_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bind 127.0.0.1:53");
        return false;
    }
    return true;
}

int bench_names() {
    const fs::path folder = make_public_folder("names");
    int silent = -1;
    if (!enter_silent_resolver_world(folder, silent)) return 2;

    sim::Simulator simulator;
    if (!simulator.start()) {
        std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
        return 2;
    }
    std::string list;
    for (int i = 0; i < HOST_NAMES; ++i)
        list += "srv" + std::to_string(i) + ".silent-resolver.test:27888\n";
    simulator.master_list().set_body(list);

    const long threads_before = status_field("Threads");
    const int files_before = open_files();
    std::vector<ServerRecord> found;
    const auto started = Clock::now();
    const Peaks peaks =
        sampled([&] { found = find_all_servers(simulator.master_list_urls(), QUERY_TIMEOUT); });
    const double search_s = seconds_since(started);
    std::this_thread::sleep_for(1s);
    const long threads_after = status_field("Threads");
    const int files_after = open_files();

    const double bound_s = (HOST_NAMES + QUERY_WORKERS - 1) / QUERY_WORKERS *
                           std::chrono::duration<double>(QUERY_TIMEOUT).count();
    const long extra_threads = peaks.threads - threads_before;
    const int extra_files = peaks.files - files_before;
    const bool met = extra_threads <= NAMES_EXTRA_THREADS_TARGET &&
                     extra_files <= NAMES_EXTRA_FILES_TARGET && search_s <= bound_s + 10;
    std::printf(
        "names: %d host names, resolver never answers, query time-out %lld ms: search %.1f s "
        "(query bound %.1f s), answered %zu; threads before %ld, peak %ld (+%ld, target <= +%d), "
        "1 s after %ld; open files before %d, peak %d (+%d, target <= +%d), 1 s after %d: %s\n",
        HOST_NAMES, static_cast<long long>(QUERY_TIMEOUT.count()), search_s, bound_s, found.size(),
        threads_before, peaks.threads, extra_threads, NAMES_EXTRA_THREADS_TARGET, threads_after,
        files_before, peaks.files, extra_files, NAMES_EXTRA_FILES_TARGET, files_after,
        met ? "target met" : "TARGET MISSED");
    std::fflush(stdout);
    // Lookups still waiting on the silent server must not hold up the end of the run.
    std::error_code ec;
    fs::remove_all(folder, ec);
    _exit(met ? 0 : 1);
}

int bench_geo() {
    const fs::path folder = make_public_folder("geo");
    sim::Scene scene;
    for (int i = 0; i < GEO_SERVERS; ++i) {
        sim::SceneServer server;
        server.config.host = "127.0.1." + std::to_string(i + 1);
        server.config.hostname = "Bench " + std::to_string(i);
        server.country = sim::GeoCountry{"DE", "Germany"};
        scene.servers.push_back(server);
    }
    scene.geo_delay = GEO_DELAY;
    sim::Simulator simulator(scene);
    if (!simulator.start()) {
        std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
        return 2;
    }
    set_geolocation_base_url(simulator.geo().base_url());

    const auto started = Clock::now();
    const std::vector<ServerRecord> found = run_full_search(simulator.master_list_urls());
    const double search_s = seconds_since(started);
    std::size_t located = 0;
    for (const auto& record : found) located += record.get_text(COUNTRY_CODE_KEY) == "de";
    const bool met = search_s <= GEO_TARGET_S && found.size() == GEO_SERVERS;
    std::printf(
        "geo: %d servers, each geolocation answer after %lld ms (time-out %lld ms): search %.1f s "
        "(target <= %.0f s), answered %zu, located in this search %zu, service asked %zu times: "
        "%s\n",
        GEO_SERVERS, static_cast<long long>(GEO_DELAY.count()),
        static_cast<long long>(GEOLOCATION_TIMEOUT.count()), search_s, GEO_TARGET_S, found.size(),
        located, simulator.geo().requests(), met ? "target met" : "TARGET MISSED");
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return met ? 0 : 1;
}

std::string dotted(std::uint32_t n) {
    return std::to_string(n >> 24) + "." + std::to_string(n >> 16 & 255) + "." +
           std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
}

int bench_cache() {
    const fs::path folder = make_public_folder("cache");
    const fs::path file = ip_cache_path();
    static const char* const COUNTRIES[][2] = {
        {"de", "Germany"},         {"us", "United States"}, {"fr", "France"},
        {"gb", "United Kingdom"},  {"ru", "Russia"},        {"pl", "Poland"},
        {"nl", "The Netherlands"}, {"br", "Brazil"},        {"se", "Sweden"},
        {"ca", "Canada"},          {"es", "Spain"},         {"it", "Italy"},
        {"cz", "Czechia"},         {"ua", "Ukraine"},       {"au", "Australia"},
        {"un", "Unknown"}};
    constexpr std::size_t COUNTRY_COUNT = sizeof COUNTRIES / sizeof COUNTRIES[0];
    // The file's own format (indent 4), addresses spread over the whole range.
    std::string text = "{";
    std::uint32_t n = 0x05000001;
    for (std::size_t i = 0; text.size() < CACHE_FILE_BYTES; ++i) {
        n += 2654435761u % 9973 + 1;
        const auto& country = COUNTRIES[(i * 7) % COUNTRY_COUNT];
        text += i ? ",\n" : "\n";
        text += "    \"" + dotted(n) + "\": [\n        \"" + country[0] + "\",\n        \"" +
                country[1] + "\"\n    ]";
    }
    text += "\n}";
    if (!write_text(file, text)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 2;
    }
    const double file_mb = static_cast<double>(text.size()) / (1024 * 1024);
    text.clear();
    text.shrink_to_fit();

    const long rss_before = status_field("VmRSS");
    auto started = Clock::now();
    load_ip_cache();
    const double load_s = seconds_since(started);
    const long rss_loaded = status_field("VmRSS");
    const long hwm_loaded = status_field("VmHWM");
    started = Clock::now();
    save_ip_cache();
    const double save_s = seconds_since(started);
    const long rss_saved = status_field("VmRSS");
    const long hwm_saved = status_field("VmHWM");

    const double cost_mb = static_cast<double>(rss_loaded - rss_before) / 1024;
    const double peak_mb = static_cast<double>(hwm_saved - rss_before) / 1024;
    const double held_mb = static_cast<double>(rss_saved - rss_before) / 1024;
    const bool met =
        cost_mb <= CACHE_RATIO_TARGET * file_mb && held_mb <= CACHE_RATIO_TARGET * file_mb;
    std::printf(
        "cache: file %.1f MB, %zu entries: load %.2f s, save %.2f s; resident before %.1f MB, "
        "after load %.1f MB (+%.1f MB = %.2f x the file, target <= %.1f x), peak while loading "
        "%.1f MB, after save %.1f MB (+%.1f MB), peak up to the save +%.1f MB: %s\n",
        file_mb, IP_COUNTRY_CACHE.size(), load_s, save_s, rss_before / 1024.0, rss_loaded / 1024.0,
        cost_mb, cost_mb / file_mb, CACHE_RATIO_TARGET, hwm_loaded / 1024.0, rss_saved / 1024.0,
        held_mb, peak_mb, met ? "target met" : "TARGET MISSED");
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return met ? 0 : 1;
}

// Each part in a child process, so one's threads and memory do not touch another's figures.
int run_part(const std::string& part) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        int rc = 2;
        if (part == "names")
            rc = bench_names();
        else if (part == "geo")
            rc = bench_geo();
        else if (part == "cache")
            rc = bench_cache();
        else
            std::fprintf(stderr, "unknown part %s (names, geo, cache)\n", part.c_str());
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty()) parts = {"names", "geo", "cache"};
    int worst = 0;
    for (const auto& part : parts) worst = std::max(worst, run_part(part));
    return worst;
}
