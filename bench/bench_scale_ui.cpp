// How the program's cost grows with the list: the real program (both windows) searches 100,
// 1,000, 5,000 and 10,000 simulated servers on loopback (answers after 20 to 150 ms, none silent,
// 50 servers an address at most). For each it prints the wall time from the start to the
// search's last answer ("Found ..." in the program's log) beside the 20-wide schedule of the
// search's own order, the CPU seconds the process used from its start until it was closed once
// idle after its list was shown (getrusage of the child), and its peak memory (ru_maxrss).
// Each size is searched twice: on a first start (no cache, no earlier list) and on a second start,
// which shows the first one's list and refreshes its rows as the answers come ("warm").
// Targets: a 10,000-server search costs at most 2.5 s of CPU, and at most 2.1 x the 5,000-server
// one. Needs a display: xvfb-run -a ./bench_scale_ui [--program PATH] [themed|classic] [N...];
// --perf PREFIX records a profile of each start with perf (PREFIX-themed-cold-5000.data, ...).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulated_community.h"
#include "x11_close.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int CPU_TARGET_SERVERS = 10000;  // at most 2.5 s of CPU
constexpr double CPU_TARGET_S = 2.5;
constexpr double GROWTH_TARGET = 2.1;  // the 10,000-server CPU over the 5,000-server one
// As far off as real servers are: a search of 10,000 takes about 45 s.
constexpr int MIN_DELAY_MS = 20;
constexpr int MAX_DELAY_MS = 150;
constexpr auto SEARCH_LIMIT = 180s;
// Idle: the process used less than this much CPU over IDLE_SPAN after its last answer.
constexpr double IDLE_CPU_S = 0.02;
constexpr auto IDLE_SPAN = 1s;

struct Figures {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mb = 0;
    double ideal_s = 0;
    std::size_t found = 0;
};

// User plus system CPU of a running process, in seconds, from /proc.
double process_cpu_s(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime) counted from the state, which is field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program in a fresh data folder of its own, its log read on a thread.
class Run {
  public:
    // perf_file: where `perf record` writes a profile of the run (none: no profile).
    Run(const std::string& program, const fs::path& root, const std::string& perf_file) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::exit(2);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> env{"PUBLIC=" + root.string(),
                                     "WINEPREFIX=" + (root / "wine").string()};
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e = *entry;
            if (e.starts_with("PUBLIC=") || e.starts_with("WINEPREFIX=") ||
                e.find("_proxy=") != std::string_view::npos ||
                e.find("_PROXY=") != std::string_view::npos)
                continue;
            env.emplace_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        started_ = Clock::now();
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            std::perror(path.c_str());
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (!perf_file.empty()) {
            const std::string pid = std::to_string(pid_);
            std::vector<std::string> args{"perf",        "record", "-q",  "--call-graph",
                                          "dwarf,16384", "-F",     "499", "-o",
                                          perf_file,     "-p",     pid};
            std::vector<char*> perf_argv;
            for (auto& a : args) perf_argv.push_back(a.data());
            perf_argv.push_back(nullptr);
            if (posix_spawnp(&perf_pid_, "perf", nullptr, nullptr, perf_argv.data(), environ) != 0)
                perf_pid_ = -1;
        }
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            std::string pending;
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                while ((end = pending.find('\n')) != std::string::npos) {
                    if (pending.rfind("Found ", 0) == 0 && !found_.load()) {
                        found_at_ = Clock::now();
                        found_line_ = pending.substr(0, end);
                        found_ = true;
                    }
                    pending.erase(0, end + 1);
                }
            }
            close(fd);
        });
    }
    ~Run() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // perf ends by itself once the program it watches has.
        if (perf_pid_ > 0) waitpid(perf_pid_, nullptr, 0);
        reader_.join();
    }

    pid_t pid() const { return pid_; }
    bool found() const { return found_; }
    double wall_to_found_s() const {
        return std::chrono::duration<double>(found_at_ - started_).count();
    }
    std::string found_line() const { return found_line_; }
    bool running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG | __WNOTHREAD) != pid_) return true;
        pid_ = -1;
        return false;
    }
    // Closes the windows as a window manager would, again each second (a message box first,
    // such as the classic window's about the closed lobby), and reaps the process (killed
    // after 10 s).
    rusage end() {
        rusage usage{};
        const auto until = Clock::now() + 10s;
        auto next_close = Clock::now();
        int status;
        while (wait4(pid_, &status, WNOHANG, &usage) != pid_) {
            if (Clock::now() >= next_close) {
                tarnwick::test::close_windows_of_process(pid_);
                next_close += 1s;
            }
            if (Clock::now() > until) {
                std::fprintf(stderr, "the program did not end when closed: killed\n");
                kill(pid_, SIGKILL);
                wait4(pid_, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        pid_ = -1;
        return usage;
    }

  private:
    pid_t pid_ = -1;
    pid_t perf_pid_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    std::atomic<bool> found_{false};
    Clock::time_point found_at_;
    std::string found_line_;
};

// One start of the program in root until it is idle after its search, then closed.
std::optional<Figures> one_start(const std::string& program, const fs::path& root,
                                 const std::string& perf_file) {
    Figures figures;
    Run run(program, root, perf_file);
    const auto give_up = Clock::now() + SEARCH_LIMIT;
    while (!run.found() && Clock::now() < give_up && run.running())
        std::this_thread::sleep_for(5ms);
    if (!run.found()) return std::nullopt;
    // The countries, the list and its paint come after the last answer.
    double before = process_cpu_s(run.pid());
    for (;;) {
        std::this_thread::sleep_for(IDLE_SPAN);
        const double now = process_cpu_s(run.pid());
        if (now - before < IDLE_CPU_S || Clock::now() > give_up) break;
        before = now;
    }
    figures.wall_s = run.wall_to_found_s();
    figures.found = std::strtoul(run.found_line().c_str() + 6, nullptr, 10);
    const rusage usage = run.end();
    figures.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return figures;
}

// A first start (cold: no cache, no earlier list) and a second one over the first one's list,
// whose rows the search refreshes in place (warm).
std::optional<std::pair<Figures, Figures>> measure(const std::string& program, const char* style,
                                                   int servers, unsigned seed,
                                                   const std::string& perf_prefix) {
    const tarnwick::bench::SceneShape shape{MIN_DELAY_MS, MAX_DELAY_MS, 0, seed, servers, 0};
    tarnwick::bench::Community community = tarnwick::bench::make_community(shape);
    const fs::path root = fs::temp_directory_path() /
                          ("tarnwick-bench-scale-" + std::to_string(getpid()) + "-" + style);
    fs::remove_all(root);
    fs::create_directories(root / "wine");
    const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    tarnwick::bench::write_settings(data, *community.simulator, style);

    auto perf_file = [&](const char* start) {
        return perf_prefix.empty() ? std::string()
                                   : perf_prefix + "-" + style + "-" + start + "-" +
                                         std::to_string(servers) + ".data";
    };
    std::optional<Figures> cold = one_start(program, root, perf_file("cold"));
    std::optional<Figures> warm = cold ? one_start(program, root, perf_file("warm")) : std::nullopt;
    community.simulator->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!warm) {
        std::fprintf(stderr, "%s %d servers: no search ended within %lld s\n", style, servers,
                     static_cast<long long>(SEARCH_LIMIT.count()));
        return std::nullopt;
    }
    cold->ideal_s = warm->ideal_s = community.schedule_ms / 1000;
    return std::pair{*cold, *warm};
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = TARNWICK_EXE;
    std::string perf_prefix;
    std::vector<std::string> styles;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--perf" && i + 1 < argc)
            perf_prefix = argv[++i];
        else if (arg == "themed" || arg == "classic")
            styles.push_back(arg);
        else if (std::atoi(arg.c_str()) > 0)
            sizes.push_back(std::atoi(arg.c_str()));
        else {
            std::fprintf(
                stderr,
                "usage: bench_scale_ui [--program PATH] [--perf PREFIX] [themed|classic]... "
                "[N]...\n");
            return 2;
        }
    }
    if (styles.empty()) styles = {"themed", "classic"};
    if (sizes.empty()) sizes = {100, 1000, 5000, 10000};
    // Ten thousand servers are as many sockets in the simulator.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::printf("program: %s\n", program.c_str());
    std::printf("scene: answers after %d-%d ms, none silent, 200 addresses\n", MIN_DELAY_MS,
                MAX_DELAY_MS);
    std::fflush(stdout);

    bool all_met = true;
    for (const std::string& style : styles) {
        const char* setting = style == "themed" ? "FEAR" : "legacy";
        std::map<std::string, std::map<int, double>> cpu;
        for (int servers : sizes) {
            const auto both = measure(program, setting, servers,
                                      41 + static_cast<unsigned>(servers), perf_prefix);
            if (!both) return 1;
            for (const auto& [start, f] : {std::pair{"", both->first}, {"warm ", both->second}}) {
                cpu[start][servers] = f.cpu_s;
                std::string verdict;
                if (servers == CPU_TARGET_SERVERS) {
                    const bool met = f.cpu_s <= CPU_TARGET_S;
                    all_met = all_met && met;
                    char text[48];
                    std::snprintf(text, sizeof text, " target cpu<=%.1f s %s", CPU_TARGET_S,
                                  met ? "PASS" : "FAIL");
                    verdict = text;
                }
                std::printf(
                    "bench_scale: %s %s%d servers: wall %.2f s, cpu %.2f s, peak %.0f MB (ideal "
                    "%.2f s) found %zu, cpu %.3f ms a server%s\n",
                    style.c_str(), start, servers, f.wall_s, f.cpu_s, f.peak_mb, f.ideal_s, f.found,
                    f.cpu_s * 1000 / servers, verdict.c_str());
                // For scripts/bench's table: the figure with a target, the others beside it.
                std::printf(
                    "RESULT %s window, %s search of %d servers (answers after %d-%d ms): CPU of "
                    "the "
                    "whole run | %.2f s (%.3f ms a server); wall %.1f s to the last answer, "
                    "20-lane "
                    "schedule %.1f s; peak %.0f MB | %s | %s\n",
                    style.c_str(), *start ? "warm" : "cold", servers, MIN_DELAY_MS, MAX_DELAY_MS,
                    f.cpu_s, f.cpu_s * 1000 / servers, f.wall_s, f.ideal_s, f.peak_mb,
                    servers == CPU_TARGET_SERVERS ? "<= 2.5 s" : "none",
                    servers != CPU_TARGET_SERVERS ? "not judged"
                    : f.cpu_s <= CPU_TARGET_S     ? "pass"
                                                  : "fail");
            }
            std::fflush(stdout);
        }
        for (auto& [start, by_size] : cpu) {
            if (!by_size.count(5000) || !by_size.count(CPU_TARGET_SERVERS)) continue;
            const double growth = by_size[CPU_TARGET_SERVERS] / by_size[5000];
            const bool met = growth <= GROWTH_TARGET;
            all_met = all_met && met;
            std::printf(
                "bench_scale: %s %sgrowth 10000/5000 servers: cpu %.2f x target <=%.1f x %s\n",
                style.c_str(), start.c_str(), growth, GROWTH_TARGET, met ? "PASS" : "FAIL");
            std::printf(
                "RESULT %s window, %s search: CPU of 10,000 servers / CPU of 5,000 | %.2f | <= "
                "%.1f | %s\n",
                style.c_str(), start.empty() ? "cold" : "warm", growth, GROWTH_TARGET,
                met ? "pass" : "fail");
        }
    }
    std::printf("%s\n", all_met ? "targets met" : "TARGET MISSED");
    return all_met ? 0 : 1;
}
