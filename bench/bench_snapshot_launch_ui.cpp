// Launch with the last search on disk: the time from creating each window (themed, then classic)
// until it has painted the 1,000 servers of the previous search (read by the launch search
// before it asks anything, dimmed, before any server has answered). The launch search itself
// waits on a master list that never answers, as a slow network would keep it. Target: every
// round <= 300 ms, the first (cold fonts, flags) included.
// Needs a display: xvfb-run -a ./bench_snapshot_launch_ui
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modules/classic_window/multiplayer_window.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "services/discovery/server_snapshot.h"
#include "snapshot_servers.h"
#include "window_access.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 5;
constexpr int SERVERS = 1000;
constexpr double TARGET_MS = 300;
// Bounds each round. A window that has not painted by then ends its loop, gives no time and makes
// the whole run miss the target.
constexpr int GIVE_UP_MS = 10'000;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The resources: from TARNWICK_SOURCE_DIR, else the first folder upwards holding assets.
void find_resources(const char* argv0) {
    // The variable wins without a check that the folder holds assets.
    if (const char* source = std::getenv("TARNWICK_SOURCE_DIR")) {
        fs::current_path(source);
        return;
    }
    std::error_code ec;
    for (fs::path at = fs::absolute(argv0, ec).parent_path(); !at.empty(); at = at.parent_path()) {
        if (fs::is_directory(at / "assets" / "images", ec)) {
            fs::current_path(at);
            return;
        }
        // The parent of the root is the root itself, so the path never becomes empty and the
        // search would loop forever without this stop.
        if (at == at.root_path()) break;
    }
}

// One launch of the themed window: the time until its dimmed rows are painted, or none.
std::optional<double> themed_round(int round) {
    wxGUIEventLoop loop;
    const auto started = Clock::now();
    auto* window = new ui::FearMultiplayerWindow();
    Clock::time_point painted{};
    Themed::after_each_paint(window, [&] {
        if (painted == Clock::time_point{} && Themed::browser(window).showing_snapshot() &&
            Themed::browser(window).rows().size() == SERVERS &&
            Themed::browser(window).stale_count() == SERVERS) {
            painted = Clock::now();
            loop.Exit();
        }
    });
    window->Show();
    wxTimer give_up;
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    give_up.StartOnce(GIVE_UP_MS);
    loop.Run();
    give_up.Stop();
    const std::string status = Themed::status(window);
    Themed::after_each_paint(window, nullptr);
    window->Destroy();
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    if (painted == Clock::time_point{}) {
        std::printf("themed round %d: not painted within %d ms (status: %s)\n", round, GIVE_UP_MS,
                    status.c_str());
        return std::nullopt;
    }
    std::printf("themed round %d: window created to %d dimmed rows painted: %.1f ms (%s)\n", round,
                SERVERS, ms(painted - started), status.c_str());
    return ms(painted - started);
}

// One launch of the classic window: as soon as its list holds the greyed rows, the pending paint
// is forced (the toolkit's own list control paints them), and the time taken then.
std::optional<double> classic_round(int round) {
    wxGUIEventLoop loop;
    const auto started = Clock::now();
    auto* window = new ui::MultiplayerWindow(nullptr, "Tarnwick", "bench");
    // The lobby of this scene refuses the login; its message box would hold the loop.
    Classic::replace_dialogs(window,
                             {.show_message = [](const std::string&, const std::string&, long) {}});
    Clock::time_point painted{};
    auto check = [&](wxIdleEvent& event) {
        event.Skip();
        if (painted != Clock::time_point{} || !Classic::browser(window).showing_snapshot() ||
            Classic::browser(window).rows().size() != SERVERS ||
            !Classic::browser(window).is_stale(Classic::browser(window).rows()[0]))
            return;
        window->Update();
        painted = Clock::now();
        loop.Exit();
    };
    window->Bind(wxEVT_IDLE, check);
    window->Show();
    // Idle events come while the loop has nothing else to do; a short timer keeps them coming.
    wxTimer tick;
    tick.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxWakeUpIdle(); });
    tick.Start(1);
    wxTimer give_up;
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
    give_up.StartOnce(GIVE_UP_MS);
    loop.Run();
    give_up.Stop();
    tick.Stop();
    const std::string status = Classic::status_text(window);
    window->Unbind(wxEVT_IDLE, check);
    window->Destroy();
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    if (painted == Clock::time_point{}) {
        std::printf("classic round %d: not painted within %d ms (status: %s)\n", round, GIVE_UP_MS,
                    status.c_str());
        return std::nullopt;
    }
    std::printf("classic round %d: window created to %d greyed rows painted: %.1f ms (%s)\n", round,
                SERVERS, ms(painted - started), status.c_str());
    return ms(painted - started);
}

bool run_rounds(const char* name, std::optional<double> (*one_round)(int)) {
    bool ok = true;
    std::vector<double> rounds;
    for (int round = 1; round <= ROUNDS; ++round) {
        // A round without a time is left out of the figures but still fails the run.
        if (auto time = one_round(round))
            rounds.push_back(*time);
        else
            ok = false;
        std::fflush(stdout);
    }
    // With no times at all this is 0, which would pass the limit; the flag cleared above is what
    // reports the miss.
    const double worst = rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end());
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    // The middle of five is index 2; with an even count this takes the upper of the two middle
    // values.
    const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    // The slowest round decides, not the median.
    ok = ok && worst <= TARGET_MS;
    std::printf(
        "%s window: snapshot list painted after launch, %d rounds: median %.1f ms, worst %.1f ms "
        "(target <= %.0f ms)%s\n",
        name, ROUNDS, median, worst, TARGET_MS, ok ? "" : " MISSED");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root =
        fs::temp_directory_path() / ("tarnwick-bench-snapshot-" + std::to_string(getpid()));
    const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    fs::create_directories(data);
    setenv("PUBLIC", root.c_str(), 1);
    find_resources(argv[0]);

    int port = 0;
    const int listener = bench::silent_listener(port);
    if (listener < 0) {
        std::fprintf(stderr, "could not open a loopback listener\n");
        return 2;
    }
    const std::string silent = "http://127.0.0.1:" + std::to_string(port);
    std::ofstream(data / "launcher_config.ini")
        << "[Advanced]\nserver_list_url = " << silent << "/list\nserver_list_url_2 = \n"
        << "lobby_url = http://127.0.0.1:9/l\nupdate_check_url = http://127.0.0.1:9/u\n"
        << "geolocation_url = http://127.0.0.1:9\n\n";

    const fs::path snapshot_file = data / SNAPSHOT_FILE_NAME;
    if (!save_snapshot(snapshot_file, bench::made_up_snapshot(SERVERS))) {
        std::fprintf(stderr, "could not write the snapshot\n");
        return 2;
    }
    const auto read_started = Clock::now();
    const auto read_back = load_snapshot(snapshot_file);
    std::printf("snapshot: %d servers, %.0f KiB; reading it alone: %.1f ms\n",
                read_back ? static_cast<int>(read_back->servers.size()) : 0,
                static_cast<double>(fs::file_size(snapshot_file)) / 1024,
                ms(Clock::now() - read_started));

    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();

    bool ok = read_back && read_back->servers.size() == SERVERS;
    ok = run_rounds("themed", themed_round) && ok;
    ok = run_rounds("classic", classic_round) && ok;
    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    std::fflush(stdout);
    ui::shut_down_interface_posting();
    ::close(listener);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::_Exit(ok ? 0 : 1);
}
