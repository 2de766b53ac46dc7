/*
 * Builds paths to the program's own files from one base folder, chosen anew on each call. Flags go
 * through flags_directory and ruta_relativa, so they follow the same choice.
 */
#include "services/core/resource_paths.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_FLAG_NAME_LENGTH = 16;

bool is_plain_name(std::string_view text) {
    if (text.empty() || text.size() > MAX_FLAG_NAME_LENGTH) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

fs::path resource_base_folder() {
    std::error_code ec;
    fs::path exe = platform::executable_folder();
    if (!exe.empty() && fs::is_directory(exe / "assets", ec)) return exe;
    fs::path cwd = fs::current_path(ec);
    // Without a readable current folder the executable's folder is the last resort, even though it
    // has no assets.
    if (ec) return exe;
    fs::path absolute = fs::absolute(cwd, ec);
    return ec ? cwd : absolute;
}

fs::path ruta_relativa(std::string_view relative) {
    std::string portable(relative);
    std::replace(portable.begin(), portable.end(), '\\', '/');
    return resource_base_folder() / fs::path(portable);
}

fs::path flags_directory() {
    return ruta_relativa(FLAGS_DIRECTORY);
}

fs::path get_flag_path(std::string_view country_code) {
    fs::path folder = flags_directory();
    std::string code(country_code);
    for (char& c : code)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A code such as "../x" fails here on its dots and slash, so it cannot lead out of the flags
    // folder; "ES" was lowered to "es" and passes.
    if (is_plain_name(code)) {
        fs::path flag = folder / (code + ".png");
        std::error_code ec;
        if (fs::is_regular_file(flag, ec)) return flag;
    }
    return folder / (std::string(UNKNOWN_FLAG_CODE) + ".png");
}

}  // namespace tarnwick
