#include <canberra.h>

#include <system_error>

#include "modules/sound.h"

namespace tarnwick::ui {

struct Sound::Impl {
    std::filesystem::path file;
};

namespace {
// One context for the process; canberra plays asynchronously on its own thread. Null when no
// sound system is reachable (as under Xvfb in tests).
ca_context* canberra() {
    static ca_context* context = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
        return c;
    }();
    return context;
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
    if (!impl_) return;
    if (ca_context* c = canberra())
        ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, impl_->file.c_str(), nullptr);
}

}  // namespace tarnwick::ui
