#pragma once
// Developer log: plain lines on standard output, whole lines even from several threads.
#include <string_view>

namespace tarnwick {

void log_line(std::string_view text);

}  // namespace tarnwick
