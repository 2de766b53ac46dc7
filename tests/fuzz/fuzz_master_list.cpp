// Master-list bodies: any text, only well-formed addresses out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/discovery/server_discovery.h"

// Traps when a parsed address has an empty host, a port outside 1 to 65535 or a colon in its host;
// an empty list passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& address : tarnwick::parse_master_list(body)) {
        if (address.host.empty() || address.port < 1 || address.port > 65535) __builtin_trap();
        if (address.host.find(':') != std::string::npos) __builtin_trap();
    }
    return 0;
}
