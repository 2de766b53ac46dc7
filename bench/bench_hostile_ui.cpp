// The themed window against hostile peers, on loopback:
//  1. the lobby board with ten messages of 49,000 short words each (980 KB, under the answer's
//     1 MiB cap), read through the lobby answer as the program reads it: the first paint of the
//     Lobby tab and then repaints (hover, wheel), with the process's peak memory;
//  2. a master list of 100,000 addresses (the 18 real servers first, then addresses where
//     nothing answers: a socket that swallows every query, so each one waits out its time-out):
//     the time until the 18 servers show as answered, warm (they answered the last search) and
//     cold (nothing known), and the most threads at once while Find Servers is pressed six times.
// Targets: a repaint under 50 ms; the first rows within 5 s; at most one search running per
// window (the threads of one search: its own, 20 query workers, and the window's few).
// Needs a display: xvfb-run -a ./bench_hostile_ui
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "services/discovery/server_snapshot.h"
#include "services/lobby/lobby_protocol.h"
#include "simulated_community.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int MESSAGES = 10;
constexpr int WORDS = 49000;
constexpr int REPAINTS = 20;
constexpr double REPAINT_TARGET_MS = 50;
constexpr int LIST_ADDRESSES = 100000;
constexpr int REAL_SERVERS = 18;
constexpr int SILENT_PORT = 27999;
constexpr double FIRST_ROWS_TARGET_MS = 5000;
constexpr int CLICKS = 6;
// Threads this window's searches add: one search thread and 20 query workers, plus a few of the
// window's own (lobby, update check). The previous round's search may still run beside it: it
// counts in the threads before.
constexpr int THREAD_TARGET = 28;

int current_threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(2ms);
    }
}

double paint_panel(ui::DetailsPanelController& panel) {
    wxBitmap bitmap(800, 600, 24);
    wxMemoryDC dc(bitmap);
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    const auto started = Clock::now();
    panel.draw(dc, gc.get());
    return bench::as_ms(Clock::now() - started);
}

// A UDP socket on every loopback address at SILENT_PORT that reads and never answers.
int open_silent_socket() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(SILENT_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "cannot bind the silent port %d\n", SILENT_PORT);
        std::exit(2);
    }
    return fd;
}

bool board(ui::FearMultiplayerWindow* window) {
    std::string text;
    for (int w = 0; w < WORDS; ++w) text += "word" + std::to_string(100000 + w % 90000) + " ";
    text.resize(980000, 'x');
    nlohmann::json body = nlohmann::json::array();
    for (int m = 0; m < MESSAGES; ++m)
        body.push_back({{"timestamp", 1700000000 + m},
                        {"player", "P" + std::to_string(m)},
                        {"message", text}});
    net::HttpResponse response;
    response.status = 200;
    response.body = body.dump();
    const std::size_t answer_bytes = response.body.size();
    const std::vector<LobbyMessage> messages = read_lobby_messages_answer(response).messages;

    ui::DetailsPanelController& panel = *window->details_controller;
    panel.lobby_messages_source = [&]() -> const std::vector<LobbyMessage>& { return messages; };
    panel.active_tab = "Lobby";
    window->active_tab = "Lobby";
    const double first_ms = paint_panel(panel);
    std::vector<double> repaints;
    for (int i = 0; i < REPAINTS; ++i) {
        panel.msg_scroll_offset = (i % 5) * 18;  // the wheel moving the board
        repaints.push_back(paint_panel(panel));
    }
    std::sort(repaints.begin(), repaints.end());
    const double worst = repaints.back();
    std::printf(
        "board: %d messages, answer %zu bytes, each message kept at %zu bytes; first paint "
        "%.1f ms, repaints median %.2f ms, worst %.2f ms (target < %.0f ms); peak memory %ld MiB\n",
        MESSAGES, answer_bytes, messages.front().message.size(), first_ms,
        repaints[repaints.size() / 2], worst, REPAINT_TARGET_MS, peak_rss_mib());
    panel.lobby_messages_source = nullptr;
    panel.active_tab = "Players";
    window->active_tab = "Players";
    return worst < REPAINT_TARGET_MS;
}

struct ListRun {
    double first_rows_ms = -1;
    int peak_threads = 0;
    int threads_before = 0;
};

// Opens a window (its launch search starts at once), times the real servers' rows, presses
// Find Servers six times meanwhile and samples the thread count.
ListRun big_list_round(bool warm) {
    ListRun run;
    run.threads_before = current_threads();
    std::atomic<bool> sampling{true};
    std::atomic<int> peak{run.threads_before};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), current_threads());
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto started = Clock::now();
    auto* window = new ui::FearMultiplayerWindow();
    window->Show();
    auto answered_rows = [&] {
        int n = 0;
        for (const auto& row : window->browser().rows()) n += !window->browser().is_stale(row);
        return n;
    };
    for (int click = 0; click < CLICKS; ++click) {
        window->on_find();
        pump_until([&] { return answered_rows() >= REAL_SERVERS; }, 300ms);
    }
    pump_until([&] { return answered_rows() >= REAL_SERVERS; }, 60s);
    if (answered_rows() >= REAL_SERVERS) run.first_rows_ms = bench::as_ms(Clock::now() - started);
    // A little longer, for the threads of any further search.
    pump_until([] { return false; }, 1s);
    sampling = false;
    sampler.join();
    run.peak_threads = peak;
    std::printf(
        "%s: %d real servers shown as answered after %.0f ms (target < %.0f ms); "
        "threads before %d, at most %d during %d clicks: %d added (target <= %d)\n",
        warm ? "list, warm" : "list, cold", REAL_SERVERS, run.first_rows_ms, FIRST_ROWS_TARGET_MS,
        run.threads_before, run.peak_threads, CLICKS, run.peak_threads - run.threads_before,
        THREAD_TARGET);
    std::fflush(stdout);
    window->Destroy();
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
    const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    setenv("PUBLIC", root.c_str(), 1);
    fs::current_path(TARNWICK_SOURCE_DIR);

    sim::Scene scene;
    for (int i = 0; i < REAL_SERVERS; ++i) {
        sim::SceneServer server;
        server.config.host = "127.0.5." + std::to_string(1 + i);
        server.config.hostname = "Real server " + std::to_string(i);
        server.config.delay = 50ms;
        server.country = sim::GeoCountry{"DE", "Germany"};
        scene.servers.push_back(server);
    }
    sim::Simulator simulator(std::move(scene));
    if (!simulator.start()) {
        std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
        return 2;
    }
    const int silent = open_silent_socket();

    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();

    fs::remove_all(data);
    bench::write_settings(data, simulator);
    // A first launch with the real list only: it leaves the cache and the last search's list.
    simulator.publish_servers();
    const std::string real_lines = [&] {
        std::string lines;
        for (int id : simulator.scene_server_ids()) {
            auto address = simulator.farm().address(id);
            lines += address->host + ":" + std::to_string(address->port) + "\n";
        }
        return lines;
    }();
    bool ok = true;
    {
        auto* window = new ui::FearMultiplayerWindow();
        window->Show();
        pump_until([&] { return window->status_message.rfind("Found ", 0) == 0; }, 30s);
        std::printf("first launch: %s\n", window->status_message.c_str());
        ok = board(window) && ok;
        window->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }

    std::string body = real_lines;
    for (int i = 0; i < LIST_ADDRESSES - REAL_SERVERS; ++i)
        body += "127." + std::to_string(1 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + ":" + std::to_string(SILENT_PORT) + "\n";
    simulator.master_list().set_body(body);
    std::printf("master list now: %d addresses, %zu bytes\n", LIST_ADDRESSES, body.size());

    for (bool warm : {true, false}) {
        if (!warm) {
            fs::remove(data / "serverlist.txt");
            fs::remove(data / std::string(SNAPSHOT_FILE_NAME));
        }
        ListRun run = big_list_round(warm);
        ok = ok && run.first_rows_ms >= 0 && run.first_rows_ms < FIRST_ROWS_TARGET_MS &&
             run.peak_threads - run.threads_before <= THREAD_TARGET;
    }

    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    std::fflush(stdout);
    ::close(silent);
    // Searches over the dead addresses still run on their threads: end without waiting.
    std::_Exit(ok ? 0 : 1);
}
