/*
 * Checks that the file exists before the platform's open runs, so a Sound returned by load always
 * has an Impl.
 */
#include "modules/sound.h"

#include <system_error>

namespace tarnwick::ui {

std::optional<Sound> Sound::load(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    Sound sound;
    sound.impl_ = open(file);
    if (!sound.impl_) return std::nullopt;
    return sound;
}

}  // namespace tarnwick::ui
