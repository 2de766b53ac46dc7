// The themed window against hostile peers, on loopback:
//  1. the lobby board with ten messages of 49,000 short words each (980 KB, under the answer's
//     1 MiB cap), read through the lobby answer as the program reads it: the first paint of the
//     Lobby tab and then repaints (hover, wheel), with the process's peak memory;
//  2. a master list of 100,000 addresses (the 18 real servers first, then addresses where
//     nothing answers: a socket that swallows every query, so each one waits out its time-out):
//     the time until the 18 servers show as answered, warm (they answered the last search) and
//     cold (nothing known), and the most threads at once while Find Servers is pressed six times.
//  3. outside text: the longest stall of the interface thread while a 4 MB add-server answer is
//     shown, while a lobby refuses the login with a 400 KB message (both windows), while the
//     classic window takes a lobby list of 255,000 names; and the favourite check of a search
//     of 1,000 servers with 150,000 favourites.
// Targets: a repaint under 50 ms; the first rows within 5 s; at most one search running per
// window (the threads of one search: its own, 20 query workers, and the window's few); every
// stall under 100 ms; the favourite check under 100 ms.
// Needs a display: xvfb-run -a ./bench_hostile_ui
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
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

#include "modules/classic_window/multiplayer_window.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "services/browser/friends_watch.h"
#include "services/discovery/server_snapshot.h"
#include "services/fear_window/side_actions.h"
#include "services/lobby/lobby_protocol.h"
#include "services/settings/config_manager.h"
#include "simulated_community.h"
#include "window_access.h"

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

    ui::DetailsPanelController& panel = *Themed::details(window);
    panel.lobby_messages_source = [&]() -> const std::vector<LobbyMessage>& { return messages; };
    Themed::open_tab(window, "Lobby");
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
    Themed::open_tab(window, "Players");
    return worst < REPAINT_TARGET_MS;
}

// ---- Outside text ----

constexpr double STALL_TARGET_MS = 100;
constexpr std::size_t ADD_SERVER_ANSWER_BYTES = 4u * 1000 * 1000;
constexpr std::size_t REFUSAL_BYTES = 400u * 1024;
constexpr int LOBBY_NAMES = 255000;
constexpr int FAVOURITES = 150000;
constexpr int FAVOURITE_SERVERS = 1000;
constexpr double FAVOURITE_TARGET_MS = 100;

// The hostile community site: a lobby that refuses every login with a long message and lists
// many names, and a registration endpoint with a huge answer.
struct HostileSite {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string refusal, names, registration;

    HostileSite() {
        std::string text = "Banned\n\u202Egpj.exe";
        while (text.size() < REFUSAL_BYTES) text += "\nFAKE ROW";
        refusal = nlohmann::json{{"status", "error"}, {"message", text}}.dump();
        nlohmann::json list = nlohmann::json::array();
        // One-letter names: 255,000 of them stay inside the lobby answer's 1 MiB.
        for (int i = 0; i < LOBBY_NAMES; ++i) list.push_back(std::string(1, char('a' + i % 26)));
        names = list.dump();
        registration.reserve(ADD_SERVER_ANSWER_BYTES);
        while (registration.size() < ADD_SERVER_ANSWER_BYTES)
            registration += "Server added. FAKE ROW with words\n";
        server.Post("/api/lobby.php", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(refusal, "application/json");
        });
        server.Get("/api/lobby.php", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("action") == "get_lobby" ? names : "[]",
                            "application/json");
        });
        server.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(registration, "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~HostileSite() {
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Pumps events until done, timing each turn of the loop: the longest is the longest stall.
double longest_stall_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                           bool& finished) {
    double longest = 0;
    const auto until = Clock::now() + limit;
    while (!(finished = done()) && Clock::now() < until) {
        const auto started = Clock::now();
        wxTheApp->Yield(true);
        longest = std::max(longest, bench::as_ms(Clock::now() - started));
        std::this_thread::sleep_for(2ms);
    }
    return longest;
}

// A message box as the toolkit lays it out, shown without a modal loop so the bench goes on.
class ShownBox : public wxGenericMessageDialog {
  public:
    using wxGenericMessageDialog::wxGenericMessageDialog;
    void show() {
        DoCreateMsgdialog();
        Show();
    }
};

struct ShownBoxes {
    std::vector<wxWindow*> boxes;
    void show(const std::string& message, const std::string& caption) {
        auto* box = new ShownBox(nullptr, wxString::FromUTF8(message), wxString::FromUTF8(caption));
        box->show();
        boxes.push_back(box);
    }
    // Before their owner goes: a box takes the window as its parent.
    void close() {
        for (wxWindow* box : boxes) box->Destroy();
        boxes.clear();
    }
};

// A paint of the whole window as it stands, as an expose would ask for it.
double repaint_ms(wxWindow* window) {
    const auto started = Clock::now();
    window->Refresh();
    window->Update();
    wxTheApp->Yield(true);
    return bench::as_ms(Clock::now() - started);
}

bool report_stall(const char* what, double ms, bool finished) {
    std::printf("%s: longest stall of the interface thread %.1f ms%s (target < %.0f ms)\n", what,
                ms, finished ? "" : " (did not finish)", STALL_TARGET_MS);
    std::fflush(stdout);
    return finished && ms < STALL_TARGET_MS;
}

bool outside_text(const std::filesystem::path& data) {
    HostileSite site;
    {
        ConfigManager config;
        config.set("Advanced", "lobby_url", site.base() + "/api/lobby.php");
        config.set("Advanced", "server_registration_url", site.base());
    }
    bool ok = true;
    bool finished = false;
    {
        ShownBoxes shown;
        auto* window = new ui::FearMultiplayerWindow();
        Themed::replace_dialogs(
            window, {.show_message = [&](const std::string& m, const std::string& c, long) {
                shown.show(m, c);
            }});
        window->Show();
        double ms = longest_stall_until(
            [&] { return Themed::status(window).rfind("Banned", 0) == 0; }, 60s, finished);
        ms = std::max(ms, longest_stall_until([] { return false; }, 500ms, finished));
        ms = std::max(ms, repaint_ms(window));
        ok = report_stall("themed window, 400 KB lobby refusal", ms, true) && ok;
        Themed::set_add_server_url(window, add_server_url(site.base()));
        Themed::add_server(window, "10.0.0.5", "27888");
        ms = longest_stall_until([&] { return !shown.boxes.empty(); }, 60s, finished);
        const double after = longest_stall_until([] { return false; }, 500ms, finished);
        ok = report_stall("themed window, 4 MB add-server answer", std::max(ms, after),
                          !shown.boxes.empty()) &&
             ok;
        shown.close();
        window->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }
    {
        ShownBoxes shown;
        auto* window = new ui::MultiplayerWindow(nullptr, "Tarnwick", "2.2.0.0");
        Classic::replace_dialogs(
            window, {.show_message = [&](const std::string& m, const std::string& c, long) {
                shown.show(m, c);
            }});
        window->Show();
        double ms = longest_stall_until(
            [&] {
                return Classic::controls(window).lobby_listbox->GetCount() ==
                       static_cast<unsigned>(LOBBY_NAMES);
            },
            120s, finished);
        Classic::controls(window).notebook->SetSelection(3);  // the lobby tab
        ms = std::max(ms, repaint_ms(window));
        ok = report_stall("classic window, 400 KB refusal and 255,000 lobby names", ms, finished) &&
             ok;
        shown.close();
        window->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }

    // The favourite check after a search of 1,000 servers.
    {
        auto config = std::make_shared<ConfigManager>();
        std::string stored;
        for (int i = 0; i < FAVOURITES; ++i)
            stored += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                      "." + std::to_string(i % 256) + ":27888,";
        config->set("Favorites", "server_list", stored);
        config->set("Notifications", "notify_favorite_join", "True");
        std::vector<ServerRecord> servers;
        for (int i = 0; i < FAVOURITE_SERVERS; ++i) {
            ServerRecord r;
            r.set("ip", "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
            r.set("port", 27888);
            r.set("hostname", "Server " + std::to_string(i));
            PlayerList players(1);
            players[0]["player"] = "P" + std::to_string(i);
            r.set_players(std::move(players));
            servers.push_back(std::move(r));
        }
        FriendsWatch watch(config, FriendsWatch::Style::themed);
        const auto started = Clock::now();
        watch.check(servers, true, false);
        const double ms = bench::as_ms(Clock::now() - started);
        std::printf("favourite check: %d favourites, %d servers, %.1f ms (target < %.0f ms)\n",
                    FAVOURITES, FAVOURITE_SERVERS, ms, FAVOURITE_TARGET_MS);
        ok = ok && ms < FAVOURITE_TARGET_MS && watch.favourites().size() == FAVOURITE_SERVERS;
        config->set("Favorites", "server_list", "");
    }
    {
        ConfigManager config;
        config.set("Advanced", "lobby_url", "http://127.0.0.1:9/api/lobby.php");
    }
    (void)data;
    return ok;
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
        for (const auto& row : Themed::browser(window).rows())
            n += !Themed::browser(window).is_stale(row);
        return n;
    };
    for (int click = 0; click < CLICKS; ++click) {
        Themed::find(window);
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
    // A failed toolkit check is reported, not shown in a dialog that would hold the bench.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
        std::fprintf(stderr, "%s:%d %s: %s %s\n", file.utf8_str().data(), line,
                     func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    });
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
        pump_until([&] { return Themed::status(window).rfind("Found ", 0) == 0; }, 30s);
        std::printf("first launch: %s\n", Themed::status(window).c_str());
        ok = board(window) && ok;
        window->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }
    ok = outside_text(data) && ok;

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
