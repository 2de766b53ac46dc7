#pragma once
// Opening a file for reading by its path, in the form each system takes paths in: wide on Windows,
// so a folder such as "Jürgen" or "Лев" opens whatever the ANSI code page is. Archives are read
// through this as well, so no path text ever reaches the ZIP library.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::platform {

// fopen for reading in binary mode; null when the file cannot be opened or is not a regular file
// (a FIFO, a device or a folder in its place).
std::FILE* open_file_for_read(const std::filesystem::path& path);

// The whole file through open_file_for_read; none when it cannot be opened or read or is larger
// than max_bytes.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

}  // namespace tarnwick::platform
