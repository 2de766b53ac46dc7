#include "platform/file_open.h"

namespace tarnwick::platform {

std::FILE* open_file_for_read(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

}  // namespace tarnwick::platform
