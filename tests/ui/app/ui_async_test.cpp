// Background work handed to windows: results reach the interface thread only while their owner
// lives, closing a window while workers finish is safe, and work that throws ends nothing.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/ui_async.h"
#include "simulator_scene.h"
#include "test_support.h"
#include "ui_pump.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

using namespace std::chrono_literals;

class CountingFrame : public wxFrame {
  public:
    CountingFrame() : wxFrame(nullptr, wxID_ANY, "workers") {}
    ~CountingFrame() override { lifetime.end(); }
    int applied = 0;
    Lifetime lifetime;
};

TEST(UiAsync, ClosingAWindowWhileDozensOfWorkersFinishDropsTheirResults) {
    constexpr int WORKERS = 400;
    auto* frame = new CountingFrame();
    frame->Show();
    auto finished = std::make_shared<std::atomic<int>>(0);
    int applied_after_close = 0;
    bool closed = false;
    for (int i = 0; i < WORKERS; ++i) {
        run_async([i, finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds((i * 37) % 40));
            finished->fetch_add(1);
            return i;
        }).then_on_window(frame->lifetime, [frame, &closed, &applied_after_close](int) {
            if (closed) ++applied_after_close;
            ++frame->applied;
        });
    }
    // Close while most workers are still on their way.
    ASSERT_TRUE(pump_until([&] { return frame->applied > 0; }));
    // As the windows close: the lifetime ends at once, while Destroy() deletes the frame only
    // at the next idle time, when more workers may have finished.
    frame->lifetime.end();
    frame->Destroy();
    closed = true;
    wxTheApp->Yield(true);
    ASSERT_TRUE(pump_until([&] { return finished->load() == WORKERS; }));
    // Calls posted by the last workers are still queued: run them too.
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    EXPECT_EQ(applied_after_close, 0);
}

TEST(UiAsync, WorkThatThrowsIsReportedOnTheInterfaceThread) {
    Lifetime lifetime;
    std::optional<std::string> failure;
    bool applied = false;
    const auto interface_thread = std::this_thread::get_id();
    bool failure_on_interface_thread = false;
    run_async([]() -> int { throw std::runtime_error("the list broke"); })
        .then_on_window(
            lifetime, [&](int) { applied = true; },
            [&](const std::string& text) {
                failure = text;
                failure_on_interface_thread = std::this_thread::get_id() == interface_thread;
            });
    ASSERT_TRUE(pump_until([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "the list broke");
    EXPECT_TRUE(failure_on_interface_thread);
    EXPECT_FALSE(applied);

    // Without a failure handler the process goes on as well.
    std::atomic<bool> thrown{false};
    run_async([&thrown] {
        thrown = true;
        throw std::logic_error("no handler");
    }).then_on_window(lifetime, [&] { applied = true; });
    ASSERT_TRUE(pump_until([&] { return thrown.load(); }));
    for (int i = 0; i < 10; ++i) wxTheApp->Yield(true);
    EXPECT_FALSE(applied);
}

TEST(UiAsync, ThemedWindowClosedDuringASearch) {
    sim::Scene scene;
    for (int i = 0; i < 30; ++i) {
        sim::SceneServer s;
        s.config.hostname = "Slow " + std::to_string(i);
        s.config.delay = std::chrono::milliseconds(300 + 20 * i);
        s.country = sim::GeoCountry{"NL", "Netherlands"};
        scene.servers.push_back(s);
    }
    test::TempPublicFolder public_folder;
    test::SimulatorScene simulator(std::move(scene));
    ASSERT_TRUE(simulator.start_for(public_folder.data_folder()));

    auto* window = new FearMultiplayerWindow();
    window->Show();
    ASSERT_TRUE(pump_until([&] { return simulator.farm().total_queries() > 0; }));
    window->Close(true);
    // The search goes on without its window; its result has nowhere to go.
    ASSERT_TRUE(pump_until([&] { return simulator.farm().total_queries() >= 30; }));
    auto settle = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < settle) wxTheApp->Yield(true);
    simulator.stop();
}

}  // namespace
}  // namespace tarnwick::ui
