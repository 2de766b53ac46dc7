// Any update list is read without a crash, and no entry it describes is placed outside the game
// folder or under a name Windows would not take as a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/json_util.h"
#include "services/core/file_names.h"
#include "services/updates/update_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = tarnwick::net::parse_json_limited(text, 32, nullptr);
    if (!manifest) return 0;
    std::string error;
    const auto components = tarnwick::parse_update_manifest(*manifest, error);
    if (!components) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const std::filesystem::path game_folder = "/games/FEAR Combat";
    for (const auto& component : *components) {
        const auto dest = tarnwick::game_file_destination(component, game_folder);
        if (!dest) continue;
        const auto inside = dest->lexically_normal().lexically_relative(game_folder);
        if (inside.empty() || *inside.begin() == ".." || inside.is_absolute()) __builtin_trap();
        if (dest->filename().string() != component.filename) __builtin_trap();
        for (const auto& part : inside)
            if (tarnwick::is_reserved_device_name(part.string())) __builtin_trap();
    }
    return 0;
}
