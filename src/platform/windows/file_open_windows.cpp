#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cerrno>

#include "platform/file_open.h"

namespace tarnwick::platform {

std::FILE* open_file_for_read(const std::filesystem::path& path) {
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return nullptr;
    // Only files on a disk: not a pipe or a device such as CON.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

}  // namespace tarnwick::platform
