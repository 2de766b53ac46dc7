/*
 * Gives the compiler's own version text, or an empty string where __VERSION__ is undefined.
 */
#include "platform/system_info.h"

namespace tarnwick::platform {

std::string compiler_description() {
#ifdef __VERSION__
    return __VERSION__;
#else
    return {};
#endif
}

}  // namespace tarnwick::platform
