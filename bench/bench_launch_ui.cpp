// The real program against the simulated community, watched on the X display:
//  - launch to first paint: process start until the main window shows more than one colour;
//  - launch to listed: process start until the server rows of the window show the servers found
//    (the rows change after the program has logged the end of its search). It is the start, the
//    master list, the search of 1,000 servers 20 at a time (answers after 10 to 60 ms, 1 % never
//    answer, so a few 2 s time-outs), the countries of 200 new addresses one after the other,
//    and the list's paint;
//  - peak memory: VmHWM of the program with the found servers listed;
//  - exit during a search: the window's close message (WM_DELETE_WINDOW) until the process has
//    ended, while a long search is running (30 % of the servers never answer);
//  - warm launch search: on a second start (server cache, countries and the last search's servers
//    of a first start in the data folder), process start until the search's last answer ("Found
//    ..." in the program's log), 400 servers of which 15 never answer, against the 20-wide ideal.
// Every round starts with a fresh data folder holding only the settings (no server cache, no
// country cache, no earlier list), as a first start does. Start-up times are judged by their
// median, memory and exit by their worst round. Needs a display: xvfb-run -a ./bench_launch_ui
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "simulated_community.h"
#include "x11_close.h"

// Last: it brings the X headers, whose macros (Status, None, Bool) other headers use as names.
#include "program_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using tarnwick::bench::Community;
using tarnwick::bench::grab;
using tarnwick::bench::grab_window;
using tarnwick::bench::ignore_x_errors;
using tarnwick::bench::main_window;
using tarnwick::bench::make_community;
using tarnwick::bench::Pixels;
using tarnwick::bench::Program;
using tarnwick::bench::SceneShape;

constexpr int ROUNDS = 5;
constexpr auto POLL = 5ms;

constexpr double FIRST_PAINT_TARGET_MS = 1000;
// The search itself cannot end before 20 lanes taking the addresses in its order would; what the
// program adds on top (start, master list, countries, list) is what is judged.
constexpr double LISTED_OVERHEAD_TARGET_MS = 1500;
constexpr double MEMORY_TARGET_MIB = 150;
constexpr double EXIT_TARGET_MS = 2000;
// A second start's search, from the process start, within this share of the 20-wide ideal.
constexpr double WARM_SEARCH_TARGET_RATIO = 1.1;

double ms(Clock::duration d) {
    return tarnwick::bench::as_ms(d);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double maximum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// ---- The program ----

// A data folder of its own, settings included (see write_settings).
class DataFolder {
  public:
    DataFolder(tarnwick::sim::Simulator& simulator, int round) {
        root_ = fs::temp_directory_path() /
                ("tarnwick-bench-launch-" + std::to_string(getpid()) + "-" + std::to_string(round));
        fs::remove_all(root_);
        fs::create_directories(wine());
        tarnwick::bench::write_settings(data(), simulator);
    }
    ~DataFolder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root() const { return root_; }
    fs::path data() const { return root_ / "Documents" / "Monolith Productions" / "FEARCombat"; }
    fs::path wine() const { return root_ / "wine"; }

  private:
    fs::path root_;
};

// The server rows of the themed window: below the column headers, above the footer.
std::optional<Pixels> grab_rows(Display* display, Window window) {
    return grab(display, window, 20, 130, 760, 220);
}

bool blank(const Pixels& p) {
    return std::all_of(p.values.begin(), p.values.end(),
                       [&](std::uint32_t v) { return v == p.values.front(); });
}

// ---- Rounds ----

struct LaunchRound {
    double opening_ms = 0;  // "Opening the themed interface." in the program's log
    double first_paint_ms = 0;
    double listed_ms = 0;
    double scanning_ms = 0;         // start to "Scanning ..." in the program's log
    double search_ms = 0;           // "Scanning ..." to "Found ..."
    double found_to_listed_ms = 0;  // countries, sorting, painting
    double hwm_mib = 0;
    double rss_mib = 0;
    std::string found_line;
};

std::optional<LaunchRound> launch_round(Display* display, Community& community, int round) {
    DataFolder folder(*community.simulator, round);
    Program program(folder.root(), folder.wine());
    LaunchRound result;
    std::optional<Window> window;
    std::optional<Pixels> empty_rows;
    Clock::time_point painted{}, listed{};
    const auto give_up = program.started() + 60s;
    while (Clock::now() < give_up && listed == Clock::time_point{}) {
        if (program.wait_exit(0s)) {
            std::fprintf(stderr, "the program ended early:\n%s", program.output().c_str());
            return std::nullopt;
        }
        if (!window) window = main_window(display, program.pid());
        if (window && painted == Clock::time_point{}) {
            auto pixels = grab_window(display, *window);
            if (pixels && !blank(*pixels)) painted = Clock::now();
        } else if (window && !empty_rows) {
            // The list as it stands before the search ends: empty.
            if (Clock::now() - painted >= 300ms) {
                if (program.line("Found ")) {
                    std::fprintf(stderr, "the search ended before the empty list was seen\n");
                    return std::nullopt;
                }
                empty_rows = grab_rows(display, *window);
            }
        } else if (window && program.line("Found ")) {
            auto rows = grab_rows(display, *window);
            if (rows && *rows != *empty_rows) listed = Clock::now();
        }
        std::this_thread::sleep_for(POLL);
    }
    if (listed == Clock::time_point{}) {
        std::fprintf(stderr, "round %d: the list was not shown within 60 s:\n%s", round,
                     program.output().c_str());
        return std::nullopt;
    }
    result.first_paint_ms = ms(painted - program.started());
    result.listed_ms = ms(listed - program.started());
    if (auto opening = program.line("Opening the themed interface."))
        result.opening_ms = ms(opening->at - program.started());
    const auto scanning = program.line("Scanning ");
    const auto found = program.line("Found ");
    result.scanning_ms = ms(scanning->at - program.started());
    result.search_ms = ms(found->at - scanning->at);
    result.found_to_listed_ms = ms(listed - found->at);
    result.found_line = found->text;
    // The list stays on screen a moment before the peak is read.
    std::this_thread::sleep_for(500ms);
    result.hwm_mib = static_cast<double>(program.memory_kib("VmHWM")) / 1024.0;
    result.rss_mib = static_cast<double>(program.memory_kib("VmRSS")) / 1024.0;
    tarnwick::test::close_windows_of_process(program.pid());
    if (!program.wait_exit(10s)) std::fprintf(stderr, "round %d: did not end when closed\n", round);
    return result;
}

std::optional<double> exit_round(Community& community, int round) {
    DataFolder folder(*community.simulator, 100 + round);
    Program program(folder.root(), folder.wine());
    const auto give_up = program.started() + 30s;
    while (!program.line("Scanning ") && Clock::now() < give_up) std::this_thread::sleep_for(POLL);
    if (!program.line("Scanning ")) {
        std::fprintf(stderr, "exit round %d: no search started:\n%s", round,
                     program.output().c_str());
        return std::nullopt;
    }
    // Well into the search: every query lane is busy, many with servers that never answer.
    std::this_thread::sleep_for(1500ms);
    if (program.line("Found ")) {
        std::fprintf(stderr, "exit round %d: the search ended before the close\n", round);
        return std::nullopt;
    }
    const auto closing = Clock::now();
    if (tarnwick::test::close_windows_of_process(program.pid()) == 0) {
        std::fprintf(stderr, "exit round %d: no window to close\n", round);
        return std::nullopt;
    }
    Clock::time_point ended;
    if (!program.wait_exit(20s, &ended)) {
        std::fprintf(stderr, "exit round %d: still running 20 s after the close\n", round);
        return std::nullopt;
    }
    if (program.exit_code() != 0)
        std::fprintf(stderr, "exit round %d: exit code %d\n", round, program.exit_code());
    return ms(ended - closing);
}

struct SearchTimes {
    double scanning_ms = 0;  // process start to "Scanning ..."
    double found_ms = 0;     // process start to "Found ...", the search's last answer
};

// One start of the program on folder until its launch search has had its last answer.
std::optional<SearchTimes> search_round(DataFolder& folder, const char* name) {
    Program program(folder.root(), folder.wine());
    const auto give_up = program.started() + 60s;
    while (!program.line("Found ") && Clock::now() < give_up) {
        if (program.wait_exit(0s)) {
            std::fprintf(stderr, "%s: the program ended early:\n%s", name,
                         program.output().c_str());
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto scanning = program.line("Scanning ");
    const auto found = program.line("Found ");
    if (!scanning || !found) {
        std::fprintf(stderr, "%s: no search ended within 60 s:\n%s", name,
                     program.output().c_str());
        return std::nullopt;
    }
    SearchTimes times{ms(scanning->at - program.started()), ms(found->at - program.started())};
    // The countries and the snapshot are written after the last answer: the next start needs them.
    while (!program.line("Opening the themed interface.") && Clock::now() < give_up)
        std::this_thread::sleep_for(POLL);
    std::this_thread::sleep_for(1500ms);
    tarnwick::test::close_windows_of_process(program.pid());
    if (!program.wait_exit(10s)) std::fprintf(stderr, "%s: did not end when closed\n", name);
    return times;
}

const char* verdict(bool met) {
    return met ? "target met" : "TARGET MISSED";
}

}  // namespace

int main(int argc, char** argv) {
    // "warm": only the second start's search.
    const bool only_warm = argc > 1 && std::string_view(argv[1]) == "warm";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    std::printf("program: %s\n", TARNWICK_EXE);

    std::vector<double> paint, list, scanning, search, tail, hwm, exits;
    double listed_schedule_ms = 0, listed_ideal_ms = 0;
    if (!only_warm) {
        const SceneShape listed_shape{10, 60, 0.01, 11};
        Community listed = make_community(listed_shape);
        listed_schedule_ms = listed.schedule_ms;
        listed_ideal_ms = listed.ideal_ms;
        std::printf(
            "launch scene: %d servers on %d addresses, answers after %d-%d ms, %d silent (%.0f ms "
            "time-out each); 20-wide ideal %.0f ms, 20 lanes in search order %.0f ms\n",
            tarnwick::bench::COMMUNITY_SERVERS, tarnwick::bench::COMMUNITY_HOSTS,
            listed_shape.min_delay_ms, listed_shape.max_delay_ms, listed.silent,
            ms(tarnwick::GAMESPY_QUERY_TIMEOUT), listed.ideal_ms, listed.schedule_ms);

        for (int round = 1; round <= ROUNDS; ++round) {
            auto r = launch_round(display, listed, round);
            if (!r) return 1;
            std::printf(
                "round %d: window opened %.0f ms, first paint %.0f ms, search started %.0f ms, "
                "search %.0f ms, found to listed %.0f ms, listed %.0f ms; VmHWM %.1f MiB (VmRSS "
                "%.1f MiB); log: %s\n",
                round, r->opening_ms, r->first_paint_ms, r->scanning_ms, r->search_ms,
                r->found_to_listed_ms, r->listed_ms, r->hwm_mib, r->rss_mib, r->found_line.c_str());
            if (round == 1)
                std::printf(
                    "  (the first GTK program on a display looks up its OpenGL visuals, loading "
                    "Mesa, and leaves them on the root window for the programs after it)\n");
            std::fflush(stdout);
            paint.push_back(r->first_paint_ms);
            list.push_back(r->listed_ms);
            scanning.push_back(r->scanning_ms);
            search.push_back(r->search_ms);
            tail.push_back(r->found_to_listed_ms);
            hwm.push_back(r->hwm_mib);
        }
        listed.simulator->stop();

        // A long search: answers after 20 to 150 ms and 30 % silent servers, closed 1.5 s in.
        const SceneShape exit_shape{20, 150, 0.30, 23};
        Community busy = make_community(exit_shape);
        std::printf("exit scene: %d servers, %d silent; the search would take about %.0f s\n",
                    tarnwick::bench::COMMUNITY_SERVERS, busy.silent, busy.schedule_ms / 1000);
        for (int round = 1; round <= ROUNDS; ++round) {
            auto e = exit_round(busy, round);
            if (!e) return 1;
            std::printf("round %d: close to exit %.0f ms\n", round, *e);
            std::fflush(stdout);
            exits.push_back(*e);
        }
        busy.simulator->stop();
    }

    // A second start: the first one leaves the caches and the last search's servers behind.
    const SceneShape warm_shape{20, 150, 0, 29, 400, 15};
    Community warm = make_community(warm_shape);
    std::printf(
        "warm scene: %d servers, answers after %d-%d ms, %d silent; 20-wide ideal %.0f ms\n",
        warm_shape.servers, warm_shape.min_delay_ms, warm_shape.max_delay_ms, warm.silent,
        warm.ideal_ms);
    DataFolder warm_folder(*warm.simulator, 300);
    const auto first_start = search_round(warm_folder, "first start");
    if (!first_start) return 1;
    std::printf("first start: search started %.0f ms, last answer %.0f ms\n",
                first_start->scanning_ms, first_start->found_ms);
    std::vector<double> warm_found, warm_scanning;
    for (int round = 1; round <= ROUNDS; ++round) {
        auto w = search_round(warm_folder, "warm start");
        if (!w) return 1;
        std::printf("round %d: search started %.0f ms, last answer %.0f ms (%.2f x ideal)\n", round,
                    w->scanning_ms, w->found_ms, w->found_ms / warm.ideal_ms);
        std::fflush(stdout);
        warm_found.push_back(w->found_ms);
        warm_scanning.push_back(w->scanning_ms);
    }
    warm.simulator->stop();
    XCloseDisplay(display);

    if (only_warm) {
        const double target_ms = warm.ideal_ms * WARM_SEARCH_TARGET_RATIO;
        const bool ok = median(warm_found) <= target_ms;
        std::printf(
            "warm start to last answer: median %.0f ms = %.2f x the 20-wide ideal %.0f ms "
            "(target: <= %.0f ms): %s\n",
            median(warm_found), median(warm_found) / warm.ideal_ms, warm.ideal_ms, target_ms,
            verdict(ok));
        return ok ? 0 : 1;
    }
    const bool paint_ok = median(paint) <= FIRST_PAINT_TARGET_MS;
    const double listed_target_ms = listed_schedule_ms + LISTED_OVERHEAD_TARGET_MS;
    const bool list_ok = median(list) <= listed_target_ms;
    const bool hwm_ok = maximum(hwm) <= MEMORY_TARGET_MIB;
    const bool exit_ok = maximum(exits) <= EXIT_TARGET_MS;
    std::printf("\n%d rounds each:\n", ROUNDS);
    std::printf(
        "launch to first paint:   median %6.0f ms, max %6.0f ms (target: median <= %.0f "
        "ms): %s\n",
        median(paint), maximum(paint), FIRST_PAINT_TARGET_MS, verdict(paint_ok));
    std::printf(
        "launch to listed:        median %6.0f ms, max %6.0f ms (target: median <= %.0f "
        "ms, the search order's 20-lane time + %.0f ms): %s\n",
        median(list), maximum(list), listed_target_ms, LISTED_OVERHEAD_TARGET_MS, verdict(list_ok));
    std::printf("  start to search:       median %6.0f ms (master list included)\n",
                median(scanning));
    std::printf(
        "  search:                median %6.0f ms (20 lanes in search order %.0f ms, "
        "all waits spread evenly %.0f ms)\n",
        median(search), listed_schedule_ms, listed_ideal_ms);
    std::printf("  found to listed:       median %6.0f ms (countries, list, paint)\n",
                median(tail));
    std::printf(
        "peak memory, list shown: median %6.1f MiB, max %6.1f MiB (target: max <= %.0f "
        "MiB): %s\n",
        median(hwm), maximum(hwm), MEMORY_TARGET_MIB, verdict(hwm_ok));
    std::printf(
        "exit during a search:    median %6.0f ms, max %6.0f ms (target: max <= %.0f "
        "ms): %s\n",
        median(exits), maximum(exits), EXIT_TARGET_MS, verdict(exit_ok));
    const double warm_target_ms = warm.ideal_ms * WARM_SEARCH_TARGET_RATIO;
    const bool warm_ok = median(warm_found) <= warm_target_ms;
    std::printf(
        "warm start to last answer: median %6.0f ms, max %6.0f ms = %.2f x the 20-wide ideal "
        "%.0f ms (target: median <= %.1f x = %.0f ms): %s\n",
        median(warm_found), maximum(warm_found), median(warm_found) / warm.ideal_ms, warm.ideal_ms,
        WARM_SEARCH_TARGET_RATIO, warm_target_ms, verdict(warm_ok));
    std::printf("  start to search:       median %6.0f ms\n", median(warm_scanning));
    const bool all = paint_ok && list_ok && hwm_ok && exit_ok && warm_ok;
    std::printf("%s\n", all ? "targets met" : "TARGET MISSED");
    return all ? 0 : 1;
}
