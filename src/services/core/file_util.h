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

// Reads the whole file; none when it cannot be opened, is not a regular file (a FIFO or device
// in its place would block) or is larger than max_bytes.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::size_t max_bytes = 64u * 1024 * 1024);

// Whether the temporary file reaches the disk before the rename. A cache that can be rebuilt may
// leave it to the system: after a system crash its file may come back old, empty or damaged.
enum class FileSync { to_disk, by_system };

FileResult write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                 FileSync sync = FileSync::to_disk);

// Whether name is one of write_file_atomically's temporary files left by another process (one
// that ended before renaming it).
bool is_stale_temporary_name(std::string_view name, unsigned long own_process);
// Removes such leftovers from folder (not its sub-folders); returns how many. Only safe while no
// other process of ours writes there: the caller holds the one-instance lock.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace tarnwick
