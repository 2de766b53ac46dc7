#pragma once
// Whole-file reads and atomic whole-file writes. A write goes to a uniquely named temporary file
// in the same folder, is flushed to disk (unless the caller leaves that to the system) and then
// renamed over the target, so a reader sees the old file or the new one, never a mix, and
// concurrent writers each land whole.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct FileResult {
    bool ok = false;
    std::string error;  // empty when ok
};

// Reads the whole file; none when it cannot be opened or is larger than max_bytes.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::size_t max_bytes = 64u * 1024 * 1024);

// Whether the temporary file reaches the disk before the rename. A cache that can be rebuilt may
// leave it to the system: after a system crash its file may come back old, empty or damaged.
enum class FileSync { to_disk, by_system };

FileResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                 FileSync sync = FileSync::to_disk);

}  // namespace tarnwick
