#pragma once
// Plays sounds one after another on a thread of its own, so that whoever asks (the interface
// thread) never waits for the sound system: connecting to it, reading the file, starting the
// stream. Only a few requests wait at a time; a burst of notices gives a few sounds, not
// thousands.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick::ui {

class SoundQueue {
  public:
    // Plays one file; runs on the queue's thread only.
    using Player = std::function<void(const std::filesystem::path& file)>;

    inline static constexpr std::size_t DEFAULT_MAX_WAITING = 3;

    explicit SoundQueue(Player player, std::size_t max_waiting = DEFAULT_MAX_WAITING);
    // Lets the sound being played end, drops the waiting ones and joins the thread.
    ~SoundQueue();
    SoundQueue(const SoundQueue&) = delete;
    SoundQueue& operator=(const SoundQueue&) = delete;

    // Returns at once. False when the request was dropped: the same file already waits, or
    // max_waiting requests do.
    bool play(const std::filesystem::path& file);

  private:
    void run();

    Player player_;
    const std::size_t max_waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::filesystem::path> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnwick::ui
