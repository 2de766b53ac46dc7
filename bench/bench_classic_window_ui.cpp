// Classic window speed with 1,000 servers:
//  - list fill: from handing a finished search's 1,000 records to the window until the list
//    control holds every row and nothing is left to run or paint (target: median <= 150 ms),
//    unsorted and sorted by Players with a remembered selection;
//  - interface lateness: a 20 ms timer on the interface thread while the window's own full
//    search of 1,000 simulated servers (many loopback addresses, answers after 20 to 150 ms,
//    5 % silent) runs until its list is filled and painted (target: latest tick <= 100 ms).
// Needs a display: xvfb-run -a ./bench_classic_window_ui (add --log for the program's log lines).
#include <fcntl.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modules/classic_window/multiplayer_window.h"
#include "modules/ui_async.h"
#include "simulator.h"
#include "window_access.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr int SERVERS = 1000;
constexpr int HOSTS = 50;  // 127.0.0.1 .. 127.0.0.50
constexpr int MIN_DELAY_MS = 20;
constexpr int MAX_DELAY_MS = 150;
constexpr double SILENT_SHARE = 0.05;
constexpr int TICK_MS = 20;
// Ticks still watched after the list was taken: the control lays out and paints its rows then.
constexpr auto AFTER_FILL = 600ms;
constexpr int FILL_ROUNDS = 11;
constexpr double FILL_TARGET_MS = 150;
constexpr double LATENESS_TARGET_MS = 100;
constexpr unsigned PLAYERS_COLUMN = 5;

FILE* figures = stdout;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread: tells a busy interface thread from one that waited for a core.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

const char* verdict(bool met) {
    return met ? "target met" : "TARGET MISSED";
}

// Runs the interface thread until it has had nothing to do for a while, and returns when it
// last worked. The quiet spell covers the toolkit's next frames: it lays out and paints on its
// frame clock, a few milliseconds after the work that asked for it.
constexpr auto QUIET = 60ms;
Clock::time_point settle() {
    auto last_work = Clock::now();
    while (Clock::now() - last_work < QUIET) {
        if (wxTheApp->Pending()) {
            wxTheApp->Yield(true);
            last_work = Clock::now();
        } else {
            std::this_thread::sleep_for(200us);
        }
    }
    return last_work;
}

// Lets time pass with the interface served, for background work to arrive.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        wxTheApp->Yield(true);
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

struct Country {
    const char* code;
    const char* name;
};
constexpr Country COUNTRIES[] = {
    {"DE", "Germany"}, {"US", "United States"}, {"FR", "France"},      {"GB", "United Kingdom"},
    {"BR", "Brazil"},  {"RU", "Russia"},        {"NL", "Netherlands"}, {"IT", "Italy"},
    {"SE", "Sweden"},  {"PL", "Poland"}};

// 1,000 servers over 50 loopback addresses; none listed yet.
int add_servers(sim::Simulator& simulator, int& silent_count) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> delay(MIN_DELAY_MS, MAX_DELAY_MS);
    std::bernoulli_distribution silent(SILENT_SHARE);
    const char* maps[] = {"Docks", "Bypass", "Underpass", "Farm", "Worksite", "Offices"};
    const char* modes[] = {"dm", "tdm", "ctf", "slowmodm", "control"};
    silent_count = 0;
    for (int i = 0; i < SERVERS; ++i) {
        sim::GameServerConfig config;
        config.host = "127.0.0." + std::to_string(1 + i % HOSTS);
        config.hostname = "[EU] Bench server " + std::to_string(i);
        config.mapname = maps[rng() % 6];
        config.gametype = modes[rng() % 5];
        const int players = static_cast<int>(rng() % 17);
        for (int p = 0; p < players; ++p) {
            // Appended piece by piece: GCC 12 warns falsely on a chain of string additions.
            std::string name = "s";
            name += std::to_string(i);
            name += "-player";
            name += std::to_string(p);
            config.players.push_back({std::move(name), static_cast<int>(rng() % 50),
                                      static_cast<int>(20 + rng() % 200)});
        }
        config.password = rng() % 4 == 0 ? "1" : "0";
        config.linux_server = rng() % 5 == 0 ? "1" : "0";
        config.delay = std::chrono::milliseconds(delay(rng));
        config.silent = silent(rng);
        if (config.silent) ++silent_count;
        if (simulator.farm().add(config) < 0) return i;
    }
    for (int h = 0; h < HOSTS; ++h)
        simulator.geo().set_country("127.0.0." + std::to_string(1 + h),
                                    {COUNTRIES[h % 10].code, COUNTRIES[h % 10].name});
    return SERVERS;
}

// Sorts the list the way a click on the header does.
void sort_by(ui::MultiplayerWindow* window, unsigned column, bool ascending) {
    Classic::controls(window).server_list->GetColumn(column)->SetSortOrder(ascending);
    Classic::model(window)->Resort();
}

void select_row(ui::MultiplayerWindow* window, std::size_t row) {
    const wxDataViewItem item = Classic::model(window)->GetItem(static_cast<unsigned>(row));
    Classic::controls(window).server_list->Select(item);
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, Classic::controls(window).server_list,
                          item);
    Classic::controls(window).server_list->ProcessWindowEvent(event);
    Classic::stop_selection_refresh(window);  // no single refresh in the middle of the figures
}

struct SearchFigures {
    bool finished = false;
    std::size_t rows = 0;
    double taken_ms = 0;  // search started -> list taken by the window
    double ticks = 0;
    double max_late_ms = 0;
    double p99_late_ms = 0;
    double fill_late_ms = 0;  // the latest tick from the list's arrival on
    // The latest tick: when it came (from the search's start) and how much of its interval the
    // interface thread spent working rather than waiting for a core.
    double worst_at_ms = 0;
    double worst_busy_ms = 0;
    std::string worst_status;
};

// The window's own full search, as the "Find Servers" button starts it, under a real event loop
// with a 20 ms timer whose lateness is recorded.
SearchFigures timed_search(ui::MultiplayerWindow* window) {
    SearchFigures figures;
    wxGUIEventLoop loop;
    wxTimer ticker;
    std::vector<double> lateness;
    Clock::time_point started, previous, taken;
    double previous_cpu = 0;
    bool was_taken = false;
    double after_taken_max = 0;

    // The list is taken in a posted call; the next idle moment comes right after it.
    auto on_idle = [&](wxIdleEvent& event) {
        event.Skip();
        if (!was_taken && started != Clock::time_point() && !Classic::searching(window)) {
            was_taken = true;
            taken = Clock::now();
        }
    };
    window->Bind(wxEVT_IDLE, on_idle);
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        // A periodic timer is due one period after it last fired.
        const double late = std::max(0.0, ms(now - previous) - TICK_MS);
        const double cpu = thread_cpu_ms();
        if (lateness.empty() || late > figures.max_late_ms) {
            figures.max_late_ms = late;
            figures.worst_at_ms = ms(now - started);
            figures.worst_busy_ms = cpu - previous_cpu;
            figures.worst_status = Classic::status_text(window);
        }
        lateness.push_back(late);
        if (was_taken && now > taken) after_taken_max = std::max(after_taken_max, late);
        previous = now;
        previous_cpu = cpu;
        if (was_taken && now - taken >= AFTER_FILL) loop.Exit();
        if (now - started > 120s) loop.Exit();  // never hangs
    });
    window->CallAfter([&] {
        started = previous = Clock::now();
        previous_cpu = thread_cpu_ms();
        ticker.Start(TICK_MS);
        wxCommandEvent click(wxEVT_BUTTON, Classic::controls(window).find_button->GetId());
        Classic::find(window);
    });
    loop.Run();
    ticker.Stop();
    window->Unbind(wxEVT_IDLE, on_idle);

    figures.finished = was_taken;
    figures.rows = Classic::browser(window).rows().size();
    figures.taken_ms = was_taken ? ms(taken - started) : 0;
    figures.ticks = static_cast<double>(lateness.size());
    figures.p99_late_ms = percentile(lateness, 0.99);
    figures.fill_late_ms = after_taken_max;
    return figures;
}

// 1,000 records like a search's: the answered ones, then copies of them on other ports for the
// silent ones.
std::vector<ServerRecord> thousand_records(const std::vector<ServerRecord>& found) {
    std::vector<ServerRecord> records = found;
    for (std::size_t k = 0; records.size() < SERVERS && !found.empty(); ++k) {
        ServerRecord copy = found[k % found.size()];
        copy.set("port", copy.get_int("port").value_or(27888) + 20000 + static_cast<int>(k));
        copy.set("hostname", copy.get_text("hostname") + " (2)");
        records.push_back(std::move(copy));
    }
    return records;
}

struct FillFigures {
    double median_ms = 0;
    double max_ms = 0;
    bool all_rows = true;
};

// Hands the records to the window as a finished search does, then runs the interface until
// the control has nothing left to do. Alternates two orders so that a remembered server moves.
FillFigures timed_fills(ui::MultiplayerWindow* window, const std::vector<ServerRecord>& a,
                        const std::vector<ServerRecord>& b) {
    FillFigures figures;
    std::vector<double> times;
    for (int round = 0; round < FILL_ROUNDS; ++round) {
        std::vector<ServerRecord> records = round % 2 ? b : a;
        const auto start = Clock::now();
        Classic::browser(window).deliver_list(std::move(records));
        times.push_back(ms(settle() - start));
        // Every row is there: the control can select the last one (a row it does not hold
        // cannot be selected). Selected without an event, and let go again.
        const wxDataViewItem last =
            Classic::model(window)->GetItem(static_cast<unsigned>(SERVERS - 1));
        Classic::controls(window).server_list->Select(last);
        if (Classic::model(window)->GetCount() != SERVERS ||
            !Classic::controls(window).server_list->IsSelected(last))
            figures.all_rows = false;
        Classic::controls(window).server_list->Unselect(last);
    }
    times.erase(times.begin());  // warm-up
    figures.median_ms = median(times);
    figures.max_ms = *std::max_element(times.begin(), times.end());
    return figures;
}

fs::path find_resources(int argc, char** argv) {
    if (const char* src = std::getenv("TARNWICK_SOURCE_DIR")) return src;
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(argc > 0 ? argv[0] : "."), ec).parent_path();
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path())
        if (fs::is_directory(folder / "assets" / "icons", ec)) return folder;
    return fs::current_path(ec);
}

}  // namespace

int main(int argc, char** argv) {
    bool show_log = false;
    for (int i = 1; i < argc; ++i) show_log = show_log || std::strcmp(argv[i], "--log") == 0;
    if (!show_log) {
        // The program logs every search step on standard output; the figures go to the
        // original output alone.
        const int original = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (original >= 0 && null >= 0) {
            std::fflush(stdout);
            dup2(null, STDOUT_FILENO);
            close(null);
            figures = fdopen(original, "w");
        }
    }

    fs::path root = fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
    fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    fs::create_directories(data);
    fs::create_directories(root / "wine");
    setenv("PUBLIC", root.c_str(), 1);
    setenv("WINEPREFIX", (root / "wine").c_str(), 1);
    fs::current_path(find_resources(argc, argv));

    sim::Simulator simulator;
    int silent_count = 0;
    if (add_servers(simulator, silent_count) != SERVERS) {
        std::fprintf(stderr, "cannot bind 1,000 simulated servers\n");
        return 1;
    }
    if (!simulator.start()) {
        std::fprintf(stderr, "simulator: %s\n", simulator.error().c_str());
        return 1;
    }
    // The window's first search (at its opening) finds an empty list; the timed ones find all.
    simulator.master_list().set_addresses({});
    const std::string base = simulator.http().base_url();
    std::ofstream(data / "launcher_config.ini")
        << "[Advanced]\nserver_list_url = " << simulator.master_list_urls().at(0)
        << "\nserver_list_url_2 = \nlobby_url = http://127.0.0.1:9/api/lobby.php\n"
           "update_check_url = http://127.0.0.1:9/api/updates.json\nmotd_url = "
           "http://127.0.0.1:9/motd\ngeolocation_url = "
        << base << "\n\n";

    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    delete wxLog::SetActiveTarget(new wxLogStderr());

    auto* window = new ui::MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0");
    Classic::replace_dialogs(window,
                             {.show_message = [](const std::string&, const std::string&, long) {}});
    Classic::replace_dialogs(window,
                             {.show_notification = [](const std::string&, const std::string&) {}});
    Classic::replace_dialogs(window, {.ask_password = [] { return std::optional<std::string>(); }});
    Classic::replace_dialogs(window, {.open_url = [](const std::string&) {}});
    window->Show();
    if (!pump_until([&] { return Classic::model(window) && !Classic::searching(window); }, 30s)) {
        std::fprintf(stderr, "the window's first search did not end\n");
        return 1;
    }
    settle();
    simulator.publish_servers();
    bool ok = true;
    {
        std::ifstream load("/proc/loadavg");
        std::string one, five;
        load >> one >> five;
        std::fprintf(figures, "machine load before the run: %s (1 min), %s (5 min) on %u cores\n",
                     one.c_str(), five.c_str(), std::thread::hardware_concurrency());
    }

    auto report_search = [&](const SearchFigures& f, const char* kind) {
        const bool met = f.finished && f.max_late_ms <= LATENESS_TARGET_MS &&
                         f.rows == static_cast<std::size_t>(SERVERS - silent_count);
        ok = ok && met;
        std::fprintf(figures,
                     "full search, %s (%d servers on %d addresses, %d silent, answers after "
                     "%d-%d ms): %zu rows, list taken after %.0f ms; 20 ms timer: %.0f ticks, "
                     "lateness max %.1f ms, p99 %.1f ms, max from the list's arrival on %.1f ms "
                     "(target max <= %.0f ms): %s\n",
                     kind, SERVERS, HOSTS, silent_count, MIN_DELAY_MS, MAX_DELAY_MS, f.rows,
                     f.taken_ms, f.ticks, f.max_late_ms, f.p99_late_ms, f.fill_late_ms,
                     LATENESS_TARGET_MS, verdict(met));
        std::fprintf(figures,
                     "  latest tick at %.0f ms into the search, status \"%s\"; the interface "
                     "thread worked %.1f ms of that %.1f ms interval\n",
                     f.worst_at_ms, f.worst_status.c_str(), f.worst_busy_ms,
                     f.max_late_ms + TICK_MS);
        std::fflush(figures);
    };
    auto report_fill = [&](const FillFigures& f, const char* kind) {
        const bool met = f.all_rows && f.median_ms <= FILL_TARGET_MS;
        ok = ok && met;
        std::fprintf(figures,
                     "list fill, %d rows, %s: median %.1f ms, max %.1f ms over %d rounds%s "
                     "(target median <= %.0f ms): %s\n",
                     SERVERS, kind, f.median_ms, f.max_ms, FILL_ROUNDS - 1,
                     f.all_rows ? "" : ", ROWS MISSING", FILL_TARGET_MS, verdict(met));
        std::fflush(figures);
    };

    // Cold: no cache file, no known countries, no sort.
    report_search(timed_search(window), "cold caches, unsorted");
    const std::vector<ServerRecord> a = thousand_records(Classic::browser(window).rows());
    std::vector<ServerRecord> b = a;
    std::shuffle(b.begin(), b.end(), std::mt19937(99));
    report_fill(timed_fills(window, a, b), "unsorted");

    // As a player searches again: caches warm, sorted by Players, a server remembered.
    sort_by(window, PLAYERS_COLUMN, false);
    select_row(window, 10);
    settle();
    report_search(timed_search(window), "warm caches, sorted by Players, one selected");
    select_row(window, 500);
    settle();
    report_fill(timed_fills(window, a, b), "sorted by Players, the selected server found again");

    window->Destroy();
    wxTheApp->Yield(true);
    ui::shut_down_interface_posting();
    simulator.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fprintf(figures, "%s\n", ok ? "targets met" : "TARGET MISSED");
    std::fflush(figures);
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
