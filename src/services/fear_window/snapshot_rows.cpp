/*
 * Turns a row's colour into a dim grey that still follows how bright the row was.
 */
#include "services/fear_window/snapshot_rows.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace tarnwick::fear {

Rgba stale_row_color(Rgba row_color) {
    const int luminance = (row_color.r * 30 + row_color.g * 59 + row_color.b * 11) / 100;
    // The result lies between 40 and 154: FONT_COLOR (186, 218, 217) has luminance 208 and gives
    // 40 + 93 = 133.
    const auto grey = static_cast<std::uint8_t>(40 + luminance * 45 / 100);
    return {grey, grey, grey, row_color.a};
}

}  // namespace tarnwick::fear
