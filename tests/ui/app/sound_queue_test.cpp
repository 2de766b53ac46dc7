// Sounds are played on a thread of their own: asking never waits for the sound system, and a
// burst of requests plays a few sounds, not all of them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/sound_queue.h"
#include "test_support.h"

namespace tarnwick::ui {
namespace {

// A sound system that holds every play until the test lets it go.
struct HeldPlayer {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::vector<std::string> played;
    std::vector<std::thread::id> threads;

    SoundQueue::Player player() {
        return [this](const std::filesystem::path& file) {
            std::unique_lock lock(mutex);
            played.push_back(file.string());
            threads.push_back(std::this_thread::get_id());
            released_cv.wait(lock, [this] { return released; });
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return played.size();
    }
};

TEST(SoundQueue, PlayNeverWaitsAndABurstIsCut) {
    HeldPlayer sound_system;
    {
        SoundQueue queue(sound_system.player(), 3);
        EXPECT_TRUE(queue.play("radio.wav"));
        ASSERT_TRUE(test::wait_for([&] { return sound_system.count() == 1; }));

        // The sound system is stuck in the first play; 2,000 more requests return at once.
        int accepted = 0;
        for (int i = 0; i < 2000; ++i)
            accepted += queue.play("n" + std::to_string(i % 5) + ".wav") ? 1 : 0;
        EXPECT_EQ(accepted, 3);
        // The same sound already waiting is not queued twice.
        EXPECT_FALSE(queue.play("n0.wav"));

        sound_system.release();
        ASSERT_TRUE(test::wait_for([&] { return sound_system.count() == 4; }));
        EXPECT_TRUE(queue.play("select.wav"));
        ASSERT_TRUE(test::wait_for([&] { return sound_system.count() == 5; }));
    }
    EXPECT_EQ(sound_system.played,
              (std::vector<std::string>{"radio.wav", "n0.wav", "n1.wav", "n2.wav", "select.wav"}));
    for (const auto& id : sound_system.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SoundQueue, AFailingSoundDoesNotStopTheNextOnes) {
    std::mutex mutex;
    std::vector<std::string> played;
    SoundQueue queue([&](const std::filesystem::path& file) {
        if (file == "broken.wav") throw std::runtime_error("cannot open");
        std::lock_guard lock(mutex);
        played.push_back(file.string());
    });
    queue.play("broken.wav");
    ASSERT_TRUE(test::wait_for([&] {
        queue.play("good.wav");
        std::lock_guard lock(mutex);
        return !played.empty();
    }));
}

}  // namespace
}  // namespace tarnwick::ui
