#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/file_open.h"

namespace tarnwick::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
    // A FIFO or device in a file's place is refused by the open, not waited on.
    std::FILE* file = open_file_for_read(path);
    if (!file) return std::nullopt;
    std::string data;
    // One allocation of the file's size: growing by doubling leaves the smaller copies behind
    // in the heap, which a 30 MB file turned into as much memory again for good.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, max_bytes)) + 1);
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
