#include "platform/file_copy.h"

#include <sys/stat.h>

namespace tarnwick::platform {

void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec) {
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && info.st_nlink > 1);
}

}  // namespace tarnwick::platform
