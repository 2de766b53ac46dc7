#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_info.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* OS_RELEASE_FILES[] = {"/etc/os-release", "/usr/lib/os-release"};

// KEY=value lines; values may be quoted.
std::map<std::string, std::string> read_os_release() {
    std::map<std::string, std::string> values;
    for (const char* name : OS_RELEASE_FILES) {
        std::ifstream in(name);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos || line.starts_with("#")) continue;
            std::string value = line.substr(eq + 1);
            // The size check keeps a lone quote from counting as both ends. Backslash escapes
            // inside the quotes are left as they are.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            values[line.substr(0, eq)] = value;
        }
        // The first file that opens wins, whatever it holds; the second is read only when the
        // first cannot be opened.
        break;
    }
    return values;
}

std::string reg_line(const std::string& name, const std::string& data) {
    return "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\n    " + name +
           "    REG_SZ    " + data + "\n\n";
}

}  // namespace

fs::path executable_path() {
    std::error_code ec;
    // A failed read gives an empty path, not an exception.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

std::vector<std::string> own_arguments() {
    // NUL-separated as the process got them; argv's pointers may have been moved since.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(file, arg, '\0')) args.push_back(arg);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

std::optional<std::chrono::system_clock::time_point> file_creation_time(const fs::path& file) {
    using namespace std::chrono;
#ifdef STATX_BTIME
    struct statx info {};
    if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) == 0) {
        // statx can succeed without a birth time, since some filesystems record none. stx_mask
        // tells whether it was filled in; if not, the inode change time stands in.
        const auto& when = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
        return system_clock::time_point(duration_cast<system_clock::duration>(
            seconds(when.tv_sec) + nanoseconds(when.tv_nsec)));
    }
#endif
    // Reached when statx is unavailable or fails. The change time here has whole seconds only, and
    // a missing file gives none.
    struct stat plain {};
    if (stat(file.c_str(), &plain) != 0) return std::nullopt;
    return system_clock::from_time_t(plain.st_ctime);
}

std::string platform_description() {
    utsname info{};
    std::string system = uname(&info) == 0 ? info.sysname : "Unknown";
    return system + " posix";
}

OsValueQuery query_os_version_value(const std::string& value_name) {
    OsValueQuery result;
    try {
        utsname info{};
        const bool have_uname = uname(&info) == 0;
        auto release = read_os_release();
        std::string data;
        if (value_name == "ProductName") {
            // A PRETTY_NAME that is present but empty does not fall through to NAME; it ends in
            // the error below.
            if (release.count("PRETTY_NAME"))
                data = release["PRETTY_NAME"];
            else if (release.count("NAME"))
                data = release["NAME"];
            else if (have_uname)
                data = info.sysname;
        } else if (value_name == "DisplayVersion") {
            if (release.count("VERSION_ID")) data = release["VERSION_ID"];
        } else if (value_name == "CurrentBuild") {
            if (have_uname) data = info.release;
        }
        // Also reached for a value name not handled above and for an os-release without
        // VERSION_ID.
        if (data.empty()) {
            result.error =
                "ERROR: The system was unable to find the specified registry key or value.";
            return result;
        }
        result.ok = true;
        result.output = reg_line(value_name, data);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

std::optional<std::string> program_file_version(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace tarnwick::platform
