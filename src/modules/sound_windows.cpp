/*
 * Loads the file into a wxSound up front, so play() only starts playback and returns; copies of a
 * Sound share the one loaded object through impl_.
 */
#include <wx/sound.h>

#include <system_error>

#include "modules/sound.h"

namespace tarnwick::ui {

struct Sound::Impl {
    std::filesystem::path file;
    wxSound sound;
};

std::optional<Sound> Sound::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Sound s;
    s.impl_ = std::make_shared<Impl>();
    s.impl_->file = file;
    if (!s.impl_->sound.Create(file.wstring())) return std::nullopt;
    return s;
}

void Sound::play() const {
    if (impl_) impl_->sound.Play(wxSOUND_ASYNC);
}

}  // namespace tarnwick::ui
