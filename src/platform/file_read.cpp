#include <cstdio>

#include "platform/file_open.h"

namespace tarnwick::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
    // A FIFO or device in a file's place is refused by the open, not waited on.
    std::FILE* file = open_file_for_read(path);
    if (!file) return std::nullopt;
    std::string data;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        data.append(buffer, n);
        if (data.size() > max_bytes) {
            ok = false;
            break;
        }
        if (n < sizeof buffer) {
            ok = !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    if (!ok) return std::nullopt;
    return data;
}

}  // namespace tarnwick::platform
