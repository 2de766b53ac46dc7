#pragma once
// Copying a file over another one. MinGW's std::filesystem::copy_file refuses to replace an
// existing file even when asked to ("File exists"), so on Windows this goes to the system.
// Also whether a destination is a link, which std::filesystem does not tell on Windows.
#include <filesystem>
#include <system_error>

namespace tarnwick::platform {

// Copies from to to, replacing to when it exists; ec says why not.
void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec);

// Whether writing to path would change a file somewhere else: a symbolic link, a junction or
// other reparse point, or a file with more than one hard link. False when nothing is there.
bool is_link(const std::filesystem::path& path);

}  // namespace tarnwick::platform
