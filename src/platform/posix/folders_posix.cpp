#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one look the same to callers, so both lead to the fallback.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path home_folder() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

fs::path wine_prefix() {
    std::string prefix = env("WINEPREFIX");
    return prefix.empty() ? home_folder() / ".wine" : fs::path(prefix);
}

}  // namespace

fs::path public_folder() {
    std::string value = env("PUBLIC");
    if (!value.empty()) return value;
    return wine_prefix() / "drive_c" / "users" / "Public";
}

fs::path data_folder() {
    return public_folder() / "Documents" / "Monolith Productions" / "FEARCombat";
}

fs::path system_root() {
    std::string value = env("SystemRoot");
    if (!value.empty()) return value;
    return wine_prefix() / "drive_c" / "windows";
}

fs::path temp_folder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

std::string user_name() {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    std::string user = env("USER");
    return user.empty() ? std::string("user") : user;
}

fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

std::FILE* open_file_for_write(const fs::path& path) {
    return std::fopen(path.c_str(), "wb");
}

bool sync_file(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

bool replace_file(const fs::path& from, const fs::path& to, std::string& error) {
    // rename cannot cross file systems, so from has to be on the same one as to, for example in
    // the same folder.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tarnwick::platform
