/*
 * Plays a WAV through a wxSound that open loads once; copies of a Sound share it through impl_, so
 * playing again needs no new Create.
 */
#include <wx/sound.h>

#include "modules/sound.h"

namespace tarnwick::ui {

struct Sound::Impl {
    std::filesystem::path file;
    wxSound sound;
};

std::shared_ptr<Sound::Impl> Sound::open(const std::filesystem::path& file) {
    auto impl = std::make_shared<Impl>();
    impl->file = file;
    if (!impl->sound.Create(file.wstring())) return nullptr;
    return impl;
}

void Sound::play() const {
    if (impl_) impl_->sound.Play(wxSOUND_ASYNC);
}

}  // namespace tarnwick::ui
