// Any bytes as a profile: the name reader returns valid UTF-8 or none, and a rename either fails
// cleanly or yields a file whose length moved by the reported shift.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/settings/player_profile.h"

namespace {

bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tarnwick::PlayerProfile;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto quiet = [](std::string_view) {};

    auto name = PlayerProfile::read_player_name_from_bytes(bytes, quiet);
    if (name && (name->empty() || !is_utf8(*name))) std::abort();

    for (std::string_view new_name :
         {std::string_view("X"), std::string_view("Longer Name \xE4\xB8\x80")}) {
        auto renamed = PlayerProfile::replace_player_name_in_bytes(bytes, new_name);
        if (!renamed.bytes) {
            if (renamed.error.empty()) std::abort();
            continue;
        }
        if (static_cast<std::int64_t>(renamed.bytes->size()) !=
            static_cast<std::int64_t>(size) + renamed.shift)
            std::abort();
        PlayerProfile::read_player_name_from_bytes(*renamed.bytes, quiet);
    }
    return 0;
}
