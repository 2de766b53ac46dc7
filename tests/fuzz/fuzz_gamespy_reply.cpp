// The reply parser on any datagram, decoded the way the query decodes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/discovery/gamespy2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto record = tarnwick::parse_gamespy2_response(tarnwick::latin1_to_utf8(bytes));
    if (record) {
        // Every record carries the known keys; a failure here is a parser fault.
        if (!record->has("hostname") || !record->has("players") || !record->get_int("numplayers"))
            __builtin_trap();
        for (const auto& player : record->players())
            if (!player.count("player") || !player.count("score")) __builtin_trap();
    }
    // The parser also sees text that is not ISO 8859-1 decoded (odd UTF-8).
    (void)tarnwick::parse_gamespy2_response(bytes);
    return 0;
}
