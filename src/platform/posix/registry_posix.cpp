// The machine registry of the Wine prefix the game is installed in, read from its system.reg.
#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/file_open.h"
#include "platform/platform.h"
#include "platform/reg_file.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

// system.reg of a used prefix runs to a few MB; refuse anything far beyond that.
constexpr std::size_t MAX_SYSTEM_REG_BYTES = 64u * 1024 * 1024;

fs::path system_reg_path() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return fs::path(prefix) / "system.reg";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".wine" / "system.reg";
}

}  // namespace

std::optional<std::string> read_machine_registry_string(const std::string& key_path,
                                                        const std::string& value_name) {
    try {
        // system.reg holds HKEY_LOCAL_MACHINE with names relative to it.
        std::string key = machine_relative_key(key_path);
        while (!key.empty() && key.back() == '\\') key.pop_back();

        std::optional<std::string> text = read_whole_file(system_reg_path(), MAX_SYSTEM_REG_BYTES);
        if (!text) return std::nullopt;

        // A 32-bit program on 64-bit Windows sees SOFTWARE through Wow6432Node; a 32-bit prefix
        // has no such node, so the plain key comes second.
        const std::string software = "software\\";
        if (starts_with_ignoring_case(key, software) &&
            !starts_with_ignoring_case(key, software + "wow6432node\\")) {
            std::string redirected = "Software\\Wow6432Node\\" + key.substr(software.size());
            if (auto value = find_reg_file_string(*text, redirected, value_name)) return value;
        }
        return find_reg_file_string(*text, key, value_name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tarnwick::platform
