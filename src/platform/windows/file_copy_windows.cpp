/*
 * Copies a file over another, replacing it, and tells whether a path is a reparse point, such as a
 * symbolic link, or a file with several hard links.
 */
#include <windows.h>

#include "platform/file_copy.h"

namespace tarnwick::platform {

void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec) {
    ec.clear();
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
}

bool is_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A hard link has no attribute of its own, so the link count is read through a handle: a file
    // with two names gives 2, and true for either name.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool shared = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
    CloseHandle(file);
    return shared;
}

}  // namespace tarnwick::platform
