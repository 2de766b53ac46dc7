// Interface timer lateness during a search in the themed window: a wxTimer ticks every 20 ms on
// the interface thread while the window's own full search of 1,000 simulated servers runs
// (answers after 20 to 150 ms, 5 % never answer), from the first tick after the window opened
// (the search starts right away) until the search has ended and its list has been shown for
// 300 ms, so no round's search runs on into the next. Cold rounds
// start with nothing but the settings in the data folder; warm rounds keep the last round's
// files, so the window shows the last search's list at once and refreshes its rows as answers
// come. Lateness of a tick: its distance to the previous tick less 20 ms.
// Target: max <= 100 ms in every round. A first phase without window and search shows what the
// machine alone does to the same timer (other load on the cores shows there too).
// Needs a display: xvfb-run -a ./bench_fear_window_timers_ui
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "simulated_community.h"
#include "window_access.h"

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int COLD_ROUNDS = 3;
constexpr int WARM_ROUNDS = 3;
constexpr int PERIOD_MS = 20;
constexpr double MAX_LATENESS_TARGET_MS = 100;
constexpr auto SHOWN_FOR = 300ms;
constexpr auto BASELINE_FOR = 10s;
constexpr auto GIVE_UP = 60s;

double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

// Ticks while the window searches; ends its event loop once the list has been shown a moment.
// Without a window it ticks for BASELINE_FOR: what the machine alone does to the timer.
class Ticker : public wxTimer {
  public:
    Ticker(ui::FearMultiplayerWindow* window, wxEventLoopBase* loop, bool warm)
        : window_(window), loop_(loop), warm_(warm), created_(Clock::now()) {}

    std::vector<double> lateness_ms;
    Clock::time_point search_started{}, listed{};
    bool timed_out = false;

    void Notify() override {
        const auto now = Clock::now();
        if (last_ == Clock::time_point{})
            search_started = now;
        else
            lateness_ms.push_back(std::max(0.0, bench::as_ms(now - last_) - PERIOD_MS));
        if (window_ && listed == Clock::time_point{} && search_listed()) listed = now;
        last_ = now;
        const bool done = window_ ? listed != Clock::time_point{} && now - listed >= SHOWN_FOR
                                  : now - created_ >= BASELINE_FOR;
        timed_out = now - created_ > GIVE_UP;
        if (done || timed_out) {
            Stop();
            loop_->Exit();
        }
    }

  private:
    // The search has ended and its own list is shown: cold, rows arrive while it runs, so only
    // its end counts; warm, the last search's rows (shown as not yet refreshed) have also given
    // way to it.
    bool search_listed() {
        const auto& browser = Themed::browser(window_);
        const auto& rows = browser.rows();
        const bool stale = std::any_of(rows.begin(), rows.end(), [&](const ServerRecord& row) {
            return browser.is_stale(row);
        });
        saw_stale_ = saw_stale_ || stale;
        saw_running_ = saw_running_ || browser.search_running();
        return saw_running_ && !browser.search_running() && !rows.empty() && !stale &&
               (!warm_ || saw_stale_);
    }

    ui::FearMultiplayerWindow* window_;
    wxEventLoopBase* loop_;
    bool warm_;
    bool saw_running_ = false;
    bool saw_stale_ = false;
    Clock::time_point created_, last_{};
};

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(getpid()));
    const fs::path data = root / "Documents" / "Monolith Productions" / "FEARCombat";
    setenv("PUBLIC", root.c_str(), 1);
    fs::current_path(TARNWICK_SOURCE_DIR);

    const bench::SceneShape shape{20, 150, 0.05, 5};
    bench::Community community = bench::make_community(shape);
    std::printf(
        "scene: %d servers on %d addresses, answers after %d-%d ms, %d silent; 20-wide ideal "
        "%.0f ms\n",
        bench::COMMUNITY_SERVERS, bench::COMMUNITY_HOSTS, shape.min_delay_ms, shape.max_delay_ms,
        community.silent, community.ideal_ms);

    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "needs a display (run under xvfb-run -a)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();

    {
        wxGUIEventLoop loop;
        Ticker idle(nullptr, &loop, false);
        idle.Start(PERIOD_MS);
        loop.Run();
        std::printf(
            "baseline, no window and no search, %lld s: lateness p50 %.1f ms, p99 %.1f ms, "
            "max %.1f ms (not judged: the machine's own share)\n",
            static_cast<long long>(BASELINE_FOR.count()), percentile(idle.lateness_ms, 0.5),
            percentile(idle.lateness_ms, 0.99),
            idle.lateness_ms.empty()
                ? 0.0
                : *std::max_element(idle.lateness_ms.begin(), idle.lateness_ms.end()));
        std::fflush(stdout);
    }

    bool ok = true;
    std::vector<double> maxima, all;
    for (int round = 1; round <= COLD_ROUNDS + WARM_ROUNDS; ++round) {
        const bool warm = round > COLD_ROUNDS;
        if (!warm) {
            // Nothing in the data folder but the settings: no server cache, no list of an
            // earlier search. The country cache in memory stays warm after the first round.
            fs::remove_all(data);
            bench::write_settings(data, *community.simulator);
        }

        wxGUIEventLoop loop;
        auto* window = new ui::FearMultiplayerWindow();
        window->Show();
        Ticker ticker(window, &loop, warm);
        ticker.Start(PERIOD_MS);
        loop.Run();

        const bool listed = ticker.listed != Clock::time_point{};
        const auto worst = std::max_element(ticker.lateness_ms.begin(), ticker.lateness_ms.end());
        const double max_ms = worst == ticker.lateness_ms.end() ? 0 : *worst;
        // Where the worst tick fell: ticks are about PERIOD_MS apart.
        const double worst_at_ms =
            static_cast<double>(worst - ticker.lateness_ms.begin() + 1) * PERIOD_MS;
        maxima.push_back(max_ms);
        all.insert(all.end(), ticker.lateness_ms.begin(), ticker.lateness_ms.end());
        std::printf(
            "round %d (%s): %zu ticks over %.0f ms until the search ended, %zu servers listed; "
            "lateness p50 %.1f ms, p99 %.1f ms, max %.1f ms (near %.0f ms)\n",
            round, warm ? "warm" : "cold", ticker.lateness_ms.size(),
            listed ? bench::as_ms(ticker.listed - ticker.search_started) : 0.0,
            Themed::browser(window).rows().size(), percentile(ticker.lateness_ms, 0.5),
            percentile(ticker.lateness_ms, 0.99), max_ms, worst_at_ms);
        std::fflush(stdout);
        if (!listed || ticker.timed_out) {
            std::fprintf(stderr, "round %d: the list was not shown within %lld s (status: %s)\n",
                         round, static_cast<long long>(GIVE_UP.count()),
                         Themed::status(window).c_str());
            ok = false;
        }
        ok = ok && max_ms <= MAX_LATENESS_TARGET_MS;
        window->Destroy();
        for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    }

    std::sort(maxima.begin(), maxima.end());
    std::printf(
        "timer lateness, %d rounds: p99 %.1f ms over all ticks; max per round: median %.1f ms, "
        "worst %.1f ms (target <= %.0f ms)\n",
        COLD_ROUNDS + WARM_ROUNDS, percentile(all, 0.99), maxima[maxima.size() / 2], maxima.back(),
        MAX_LATENESS_TARGET_MS);
    std::printf(
        "RESULT 20-ms timer lateness during a 1,000-server search, worst of %d rounds | "
        "%.1f ms (p99 %.1f ms) | <= %.0f ms, every search ended | %s\n",
        COLD_ROUNDS + WARM_ROUNDS, maxima.back(), percentile(all, 0.99), MAX_LATENESS_TARGET_MS,
        ok ? "pass" : "fail");
    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    ui::shut_down_interface_posting();
    community.simulator->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
