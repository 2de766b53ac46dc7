#pragma once
// The last search's servers shown at launch before the first search has delivered: their rows are
// dimmed until their server answers again, and the status line tells when that search was.
#include <cstdint>
#include <ctime>
#include <string>

#include "services/fear_window/fear_window_logic.h"

namespace tarnwick::fear {

// The text colour of a row that has not been refreshed: its own colour, greyed and dimmed, still
// readable on the table's dark fill.
Rgba stale_row_color(Rgba row_color);

}  // namespace tarnwick::fear
