// Archive member names and update folders: any text, and whatever is accepted stays inside the
// target folder and is a name Windows takes as a file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/core/file_names.h"
#include "services/game/addon_archive.h"
#include "services/updates/update_scripts.h"

namespace {

void check_part(const std::string& part) {
    if (part.empty() || part == "." || part == "..") __builtin_trap();
    if (part.back() == '.' || part.back() == ' ') __builtin_trap();
    if (tarnwick::is_reserved_device_name(part)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path member = tarnwick::safe_member_path(name);
    if (!member.empty()) {
        if (member.is_absolute() || member.has_root_name() || member.has_root_directory())
            __builtin_trap();
        for (const auto& part : member) check_part(part.string());
    }
    if (const auto folders = tarnwick::split_safe_relative_path(name)) {
        for (const auto& folder : *folders) {
            check_part(folder);
            if (!tarnwick::is_safe_folder_name(folder)) __builtin_trap();
            if (folder.find_first_of("/\\\"%") != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
