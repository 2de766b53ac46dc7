#include <canberra.h>

#include "modules/sound.h"
#include "modules/sound_queue.h"

namespace tarnwick::ui {

struct Sound::Impl {
    std::filesystem::path file;
};

namespace {

// Runs on the queue's thread only: canberra may connect to the sound server, read the file and
// wait for the stream to start before it returns.
void play_with_canberra(const std::filesystem::path& file) {
    // One context for the process; null when none can be made.
    static ca_context* context = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
        return c;
    }();
    if (context) ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), nullptr);
}

// Lives until the process ends: sounds may be asked for until the very last moment, and the
// thread waiting for them must not hold up the exit.
SoundQueue& sound_queue() {
    static SoundQueue* queue = new SoundQueue(play_with_canberra);
    return *queue;
}

}  // namespace

std::shared_ptr<Sound::Impl> Sound::open(const std::filesystem::path& file) {
    auto impl = std::make_shared<Impl>();
    impl->file = file;
    return impl;
}

void Sound::play() const {
    if (impl_) sound_queue().play(impl_->file);
}

}  // namespace tarnwick::ui
