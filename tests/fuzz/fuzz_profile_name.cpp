// Any bytes as a profile: the name reader returns valid UTF-8 or none, and a rename either fails
// cleanly or yields a file whose length moved by the reported shift, that reads back the new name
// exactly, whose key is untouched and whose words after the field are the old ones, moved by
// exactly the shift where they pointed past the old field.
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

std::uint32_t word_at(std::string_view bytes, std::size_t i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
    return v;
}

// Start of the name and end of the old field (P), found independently of the code under test.
struct OldField {
    std::size_t k, s, p;
};

OldField old_field(std::string_view bytes) {
    OldField f{};
    f.k = bytes.find("PlayerName");
    std::size_t e = bytes.find('\0', f.k + 10);
    f.s = e + (4 - (e - f.k) % 4) % 4;
    std::size_t t = f.s;
    while (!(bytes[t] == '\0' && bytes[t + 1] == '\0')) t += 2;
    f.p = (t + 2 + 3) / 4 * 4;
    return f;
}

void check_rename(std::string_view before, const std::string& after, std::int64_t shift,
                  std::string_view new_name) {
    auto quiet = [](std::string_view) {};
    if (tarnwick::PlayerProfile::read_player_name_from_bytes(after, quiet) != new_name)
        std::abort();
    const OldField f = old_field(before);
    if (after.substr(f.k, f.s - f.k) != before.substr(f.k, f.s - f.k)) std::abort();
    // The old rest (from P, possibly nothing) follows the new field.
    const std::size_t rest = before.size() > f.p ? before.size() - f.p : 0;
    const std::size_t new_end = after.size() - rest;
    if (new_end % 4 != 0) std::abort();
    for (std::size_t i = new_end; i + 4 <= after.size(); i += 4) {
        std::uint32_t old = word_at(before, f.p + (i - new_end));
        bool moved = shift != 0 && i + 4 < after.size() && old >= f.p && old < before.size();
        std::uint32_t want =
            moved ? static_cast<std::uint32_t>(static_cast<std::int64_t>(old) + shift) : old;
        if (word_at(after, i) != want) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tarnwick::PlayerProfile;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto quiet = [](std::string_view) {};

    auto name = PlayerProfile::read_player_name_from_bytes(bytes, quiet);
    if (name && (name->empty() || !is_utf8(*name))) std::abort();

    for (std::string_view new_name :
         {std::string_view("X"), std::string_view("Longer Name \xE4\xB8\x80"),
          std::string_view("\xD0\x9B\xD0\xB5\xD0\xB2"), std::string_view("A\xF0\x9F\x98\x80")}) {
        auto renamed = PlayerProfile::replace_player_name_in_bytes(bytes, new_name);
        if (!renamed.bytes) {
            if (renamed.error.empty()) std::abort();
            continue;
        }
        if (static_cast<std::int64_t>(renamed.bytes->size()) !=
            static_cast<std::int64_t>(size) + renamed.shift)
            std::abort();
        check_rename(bytes, *renamed.bytes, renamed.shift, new_name);
    }
    return 0;
}
