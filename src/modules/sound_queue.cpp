/*
 * A worker thread takes files one at a time from a bounded list and hands each to the player
 * callback outside the lock, so play() holds the mutex only for a short check and a push.
 * stopping_ and waiting_ are shared between the threads and are touched only under mutex_.
 */
#include "modules/sound_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "services/core/log.h"

namespace tarnwick::ui {

SoundQueue::SoundQueue(Player player, std::size_t max_waiting)
    : player_(std::move(player)), max_waiting_(max_waiting) {
    // Started in the body, once every member that run() uses has been built.
    thread_ = std::thread([this] { run(); });
}

SoundQueue::~SoundQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SoundQueue::play(const std::filesystem::path& file) {
    {
        std::lock_guard lock(mutex_);
        // The file being played has already left waiting_, so the same file can be queued once
        // more behind it.
        if (stopping_ || waiting_.size() >= max_waiting_ ||
            std::find(waiting_.begin(), waiting_.end(), file) != waiting_.end())
            return false;
        waiting_.push_back(file);
    }
    wake_.notify_one();
    return true;
}

void SoundQueue::run() {
    for (;;) {
        std::filesystem::path file;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            file = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // A sound that cannot be played is skipped; it never ends the thread.
        try {
            if (player_) player_(file);
        } catch (const std::exception& e) {
            log_line(std::string("Cannot play a sound: ") + e.what());
        } catch (...) {
            log_line("Cannot play a sound.");
        }
    }
}

}  // namespace tarnwick::ui
