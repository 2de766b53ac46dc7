#include <stdio.h>

#include "platform/file_open.h"

namespace tarnwick::platform {

std::FILE* open_file_for_read(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

}  // namespace tarnwick::platform
