// Cache file text: whatever is read must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/discovery/server_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto addresses = tarnwick::parse_server_cache(text);
    auto again = tarnwick::parse_server_cache(tarnwick::format_server_cache(addresses));
    if (again != addresses) __builtin_trap();
    return 0;
}
