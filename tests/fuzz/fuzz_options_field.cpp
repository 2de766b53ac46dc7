// Both readings of a server's options field on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/discovery/option_aliases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto themed = tarnwick::read_options_themed(text);
    auto classic = tarnwick::read_options_classic(text);
    // Every piece the classic reading accepts is a row in the themed reading too.
    if (classic.size() > themed.size()) __builtin_trap();
    // Values are cut from the text, never made up.
    for (const auto& rows : {themed, classic})
        for (const auto& row : rows)
            if (text.find(row.second) == std::string_view::npos) __builtin_trap();
    return 0;
}
