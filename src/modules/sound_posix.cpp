#include <canberra.h>

#include <system_error>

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

std::optional<Sound> Sound::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Sound s;
    s.impl_ = std::make_shared<Impl>();
    s.impl_->file = file;
    return s;
}

void Sound::play() const {
    if (impl_) sound_queue().play(impl_->file);
}

}  // namespace tarnwick::ui
