// Start-up as a player sees it, against the emptiest wx program on the same display:
//  - the empty frame: process start until its first idle event (shown, nothing left to do);
//  - Tarnwick: process start until the themed window's rows show the last search's 1,000
//    servers (read from the snapshot before any server answers; the master list never answers,
//    as a slow network would keep it);
//  - steady memory of each, a second after that (VmRSS).
// Rounds alternate between the two; medians are compared. The display is polled every
// millisecond, so times are good to about 2 ms. Needs a display: xvfb-run -a ./bench_startup_ui
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/discovery/server_snapshot.h"
#include "simulated_community.h"
#include "snapshot_servers.h"

// Last: it brings the X headers, whose macros (Status, None, Bool) other headers use as names.
#include "program_watch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarnwick::bench::grab;
using tarnwick::bench::grab_window;
using tarnwick::bench::ignore_x_errors;
using tarnwick::bench::main_window;
using tarnwick::bench::Pixels;
using tarnwick::bench::Program;

constexpr int ROUNDS = 7;
constexpr int SERVERS = 1000;
constexpr double RATIO_TARGET = 1.5;
constexpr double MEMORY_TARGET_MIB = 30;
constexpr auto GIVE_UP = 20s;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A data folder whose settings point every address at the silent port or a closed one, with a
// snapshot of servers (none: the list starts empty).
struct Folder {
    explicit Folder(const std::string& name, int port, int servers) {
        root = fs::temp_directory_path() /
               ("tarnwick-bench-startup-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(root);
        const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
        fs::create_directories(data);
        fs::create_directories(root / "wine");
        const std::string silent = "http://127.0.0.1:" + std::to_string(port);
        std::ofstream(data / "launcher_config.ini")
            << "[Advanced]\nserver_list_url = " << silent << "/list\nserver_list_url_2 = \n"
            << "lobby_url = http://127.0.0.1:9/l\nupdate_check_url = http://127.0.0.1:9/u\n"
            << "motd_url = http://127.0.0.1:9/m\ngeolocation_url = http://127.0.0.1:9\n\n";
        if (servers > 0)
            tarnwick::save_snapshot(data / tarnwick::SNAPSHOT_FILE_NAME,
                                    tarnwick::bench::made_up_snapshot(servers));
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

struct Round {
    double ms = 0;
    double rss_mib = 0;
};

std::optional<Round> empty_frame_round(const Folder& folder) {
    Program program(folder.root, folder.root / "wine", EMPTY_FRAME_EXE);
    const auto give_up = Clock::now() + GIVE_UP;
    std::optional<tarnwick::bench::LogLine> idle;
    while (!(idle = program.line("IDLE")) && Clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    if (!idle) return std::nullopt;
    std::this_thread::sleep_for(1s);
    return Round{ms(idle->at - program.started()),
                 static_cast<double>(program.memory_kib("VmRSS")) / 1024};
}

// The themed window's server rows: below the column headers, above the footer.
std::optional<Pixels> rows_of(Display* display, Window window) {
    return grab(display, window, 20, 130, 760, 220);
}

// The rows as the themed window paints them with no server listed.
std::optional<Pixels> empty_rows(Display* display, const Folder& folder) {
    Program program(folder.root, folder.root / "wine");
    const auto give_up = Clock::now() + GIVE_UP;
    std::optional<Window> window;
    while (!window && Clock::now() < give_up) {
        window = main_window(display, program.pid());
        std::this_thread::sleep_for(5ms);
    }
    if (!window) return std::nullopt;
    std::this_thread::sleep_for(1500ms);
    return rows_of(display, *window);
}

std::optional<Round> tarnwick_round(Display* display, const Folder& folder, const Pixels& empty) {
    Program program(folder.root, folder.root / "wine");
    const auto give_up = program.started() + GIVE_UP;
    std::optional<Window> window;
    Clock::time_point listed{};
    while (listed == Clock::time_point{} && Clock::now() < give_up) {
        if (!window) window = main_window(display, program.pid());
        if (window) {
            const auto rows = rows_of(display, *window);
            const auto all = rows ? grab_window(display, *window) : std::nullopt;
            if (rows && all && *rows != empty &&
                std::any_of(rows->values.begin(), rows->values.end(),
                            [&](std::uint32_t v) { return v != rows->values.front(); }))
                listed = Clock::now();
        }
        if (listed == Clock::time_point{}) std::this_thread::sleep_for(1ms);
    }
    if (listed == Clock::time_point{}) {
        std::fprintf(stderr, "the rows were not shown within %lld s:\n%s",
                     static_cast<long long>(GIVE_UP.count()), program.output().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(1s);
    return Round{ms(listed - program.started()),
                 static_cast<double>(program.memory_kib("VmRSS")) / 1024};
}

}  // namespace

int main() {
#ifdef TARNWICK_SOURCE_DIR
    fs::current_path(TARNWICK_SOURCE_DIR);
#endif
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    int port = 0;
    const int listener = tarnwick::bench::silent_listener(port);
    if (listener < 0) {
        std::fprintf(stderr, "could not open a loopback listener\n");
        return 2;
    }
    const Folder frame_folder("frame", port, 0);
    const Folder empty_folder("empty", port, 0);
    const Folder listed_folder("listed", port, SERVERS);

    const auto empty = empty_rows(display, empty_folder);
    if (!empty) {
        std::fprintf(stderr, "the themed window did not open\n");
        return 2;
    }
    std::vector<double> frame_ms, frame_mib, program_ms, program_mib;
    bool complete = true;
    for (int round = 1; round <= ROUNDS; ++round) {
        const auto frame = empty_frame_round(frame_folder);
        const auto program = tarnwick_round(display, listed_folder, *empty);
        if (!frame || !program) {
            complete = false;
            continue;
        }
        frame_ms.push_back(frame->ms);
        frame_mib.push_back(frame->rss_mib);
        program_ms.push_back(program->ms);
        program_mib.push_back(program->rss_mib);
        std::printf("round %d: empty frame %.1f ms, %.1f MiB; Tarnwick %d rows %.1f ms, %.1f MiB\n",
                    round, frame->ms, frame->rss_mib, SERVERS, program->ms, program->rss_mib);
        std::fflush(stdout);
    }
    const double ratio = median(frame_ms) > 0 ? median(program_ms) / median(frame_ms) : 0;
    const double extra = median(program_mib) - median(frame_mib);
    const bool fast = complete && ratio <= RATIO_TARGET;
    const bool small = complete && extra <= MEMORY_TARGET_MIB;
    std::printf(
        "RESULT start to %d snapshot rows / empty frame's start to first idle, median of %d | "
        "%.2f (%.0f ms / %.0f ms) | <= %.1f | %s\n",
        SERVERS, ROUNDS, ratio, median(program_ms), median(frame_ms), RATIO_TARGET,
        fast ? "pass" : "fail");
    std::printf(
        "RESULT steady memory above the empty frame's, median of %d | %.1f MiB (%.1f - %.1f) | "
        "<= %.0f MiB | %s\n",
        ROUNDS, extra, median(program_mib), median(frame_mib), MEMORY_TARGET_MIB,
        small ? "pass" : "fail");
    ::close(listener);
    XCloseDisplay(display);
    return fast && small ? 0 : 1;
}
