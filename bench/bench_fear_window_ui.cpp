// Themed window speed: one full offscreen paint with 11 visible rows (target: median <= 8 ms,
// independent of the list's length) and sorting 5,000 records by each column (target <= 5 ms).
// Needs a display: xvfb-run -a ./bench_fear_window_ui
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "window_access.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its own copy, so sorting leaves the caller's samples in order. For an even count this is
// the upper of the two middle values: 100 paint samples give index 50, the 51st smallest; 15 sort
// samples give index 7. The vector must not be empty.
double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The generator restarts from the same seed on every call, so runs are comparable and a shorter
// list equals the beginning of a longer one.
std::vector<ServerRecord> make_servers(int count) {
    std::mt19937 rng(7);
    const char* modes[] = {"DeathMatch", "Team DeathMatch", "CTF", "SlowMo DeathMatch", "Control"};
    const char* maps[] = {"Docks", "Bypass", "Underpass", "Farm", "Worksite", "Offices"};
    const char* countries[] = {"de", "us", "fr", "gb", "br", "ru", "nl", "it", "se", "un"};
    std::vector<ServerRecord> servers;
    for (int i = 0; i < count; ++i) {
        ServerRecord r;
        r.set("hostname", "[EU] Server number " + std::to_string(rng() % 100000));
        r.set("mapname", maps[rng() % 6]);
        r.set("gametype", modes[rng() % 5]);
        r.set("numplayers", static_cast<int>(rng() % 17));
        r.set("maxplayers", 16);
        // About one record in ten carries text instead of a number, so sorting by ping meets both
        // kinds.
        r.set("ping", rng() % 10 == 0 ? std::string("OFFLINE") : std::to_string(rng() % 300));
        r.set("password", rng() % 4 == 0 ? "1" : "0");
        r.set("linux", rng() % 5 == 0 ? "1" : "0");
        r.set("gamemode", rng() % 2 ? "AuthV2" : "");
        // Blocks of 250 keep the last part below 250 and each address unique: record 499 becomes
        // 10.0.1.249.
        r.set("ip", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        r.set("port", 27888);
        r.set("country_code", countries[rng() % 10]);
        servers.push_back(std::move(r));
    }
    return servers;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
    fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    fs::create_directories(data);
    // The unnamed stream is closed at the end of this statement, so the settings are on disk
    // before the window is created. Their loopback URLs keep requests on this machine.
    std::ofstream(data / "launcher_config.ini")
        << "[Advanced]\nserver_list_url = http://127.0.0.1:9/x\nserver_list_url_2 = \n"
           "lobby_url = http://127.0.0.1:9/l\nupdate_check_url = http://127.0.0.1:9/u\n"
           "geolocation_url = http://127.0.0.1:9\n\n";
    setenv("PUBLIC", root.c_str(), 1);
    if (const char* src = std::getenv("TARNWICK_SOURCE_DIR")) fs::current_path(src);

    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();

    auto* window = new ui::FearMultiplayerWindow();
    window->Show();
    // No main loop runs in this program; events are handled only in Yield() calls, so the window's
    // opening work gets its turn here, before anything is timed.
    for (int i = 0; i < 50; ++i) wxTheApp->Yield(true);

    bool ok = true;
    wxBitmap bitmap(800, 600, 24);
    // 11 records just fill the visible rows; the longer lists show whether paint time grows with
    // records that are not on screen.
    for (int count : {11, 500, 5000}) {
        Themed::browser(window).deliver_list(make_servers(count));
        Themed::select_row(window, 3);
        std::vector<double> times;
        for (int i = 0; i < 120; ++i) {
            auto start = Clock::now();
            {
                // The inner block destroys the DC before the clock is read, so each sample
                // includes setting it up and releasing the bitmap.
                wxMemoryDC dc(bitmap);
                Themed::paint(window, dc);
            }
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        times.erase(times.begin(), times.begin() + 20);  // warm-up: flags and fonts load once
        double m = median_ms(times);
        std::printf("paint, %5d records, 11 visible: median %.2f ms\n", count, m);
        ok = ok && m <= 8.0;
    }

    auto base = make_servers(5000);
    for (const auto& column : fear::COLUMNS) {
        for (bool asc : {true, false}) {
            std::vector<double> times;
            for (int i = 0; i < 15; ++i) {
                // Copied before the clock starts: every run sorts the same unsorted order, and the
                // copy is not timed.
                auto servers = base;
                auto start = Clock::now();
                fear::sort_servers(servers, column.key, asc);
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            double m = median_ms(times);
            std::printf("sort 5000 by %-12s %-4s: median %.2f ms\n",
                        std::string(column.key).c_str(), asc ? "asc" : "desc", m);
            ok = ok && m <= 5.0;
        }
    }
    window->Destroy();
    wxTheApp->Yield(true);
    fs::remove_all(root);
    std::printf(ok ? "targets met\n" : "TARGET MISSED\n");
    // _Exit() does not flush stdio buffers, so without this redirected output could be lost.
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
