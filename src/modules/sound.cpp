#include "modules/sound.h"

#include <mutex>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <wx/sound.h>
#elif defined(TARNWICK_HAVE_CANBERRA)
#include <canberra.h>
#endif

namespace tarnwick::ui {

struct Sound::Impl {
    std::filesystem::path file;
#if defined(_WIN32)
    wxSound sound;
#endif
};

namespace {
#if !defined(_WIN32) && defined(TARNWICK_HAVE_CANBERRA)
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
#endif
}  // namespace

std::optional<Sound> Sound::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Sound s;
    s.impl_ = std::make_shared<Impl>();
    s.impl_->file = file;
#if defined(_WIN32)
    if (!s.impl_->sound.Create(file.wstring())) return std::nullopt;
#endif
    return s;
}

void Sound::play() const {
    if (!impl_) return;
#if defined(_WIN32)
    impl_->sound.Play(wxSOUND_ASYNC);
#elif defined(TARNWICK_HAVE_CANBERRA)
    if (ca_context* c = canberra())
        ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, impl_->file.c_str(), nullptr);
#endif
}

}  // namespace tarnwick::ui
