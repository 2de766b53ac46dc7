#pragma once

namespace tarnwick {

inline constexpr const char* VERSION = "2.2.0.0";
inline constexpr const char* VERSION_NICKNAME = "S1-Y4";

}  // namespace tarnwick
