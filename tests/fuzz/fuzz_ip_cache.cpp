// The geolocation cache file's loader on arbitrary text: never crashes, and whatever it accepts
// is written back in a form that loads to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/discovery/geolocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnwick::IpCountryCache cache;
    if (!cache.load_text(text)) {
        if (cache.size() != 0) __builtin_trap();
        return 0;
    }
    std::string written = cache.to_text();
    tarnwick::IpCountryCache again;
    if (!again.load_text(written) || again.to_text() != written) __builtin_trap();

    // Lookups drop malformed entries (a country code names a flag file, so it must be two ASCII
    // letters) and keep well-formed ones.
    auto is_code = [](const std::string& code) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        return code.size() == 2 && letter(code[0]) && letter(code[1]);
    };
    auto entries = cache.snapshot();
    for (const auto& [ip, value] : entries.items()) {
        bool pair = value.is_array() && value.size() == 2 && value[0].is_string() &&
                    value[1].is_string() && is_code(value[0].get<std::string>());
        if (cache.known(ip).has_value() != pair) __builtin_trap();
    }
    auto kept = cache.snapshot();
    for (const auto& [ip, value] : kept.items())
        if (!cache.known(ip)) __builtin_trap();
    return 0;
}
