/*
 * Asks the system for the 32 digest bytes and spells them as 64 lower-case hex digits, high half
 * first.
 */
#include "platform/sha256.h"

namespace tarnwick::platform {

std::optional<std::string> Sha256::finish_hex() {
    unsigned char digest[32];
    if (!state_ || !finish(digest)) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

}  // namespace tarnwick::platform
