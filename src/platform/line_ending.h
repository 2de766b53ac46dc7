#pragma once
// The system's text line ending, used for the text files the program writes for people to read.
#include <string_view>

namespace tarnwick::platform {

#ifdef _WIN32
inline constexpr std::string_view TEXT_LINE_ENDING = "\r\n";
#else
inline constexpr std::string_view TEXT_LINE_ENDING = "\n";
#endif

}  // namespace tarnwick::platform
