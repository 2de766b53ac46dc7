/*
 * Offers the version macro's text as a typed constant, beside a nickname.
 */
#pragma once

#include "version_numbers.h"

namespace tarnwick {

inline constexpr const char* VERSION = TARNWICK_VERSION_TEXT;
inline constexpr const char* VERSION_NICKNAME = "S1-Y4";

}  // namespace tarnwick
