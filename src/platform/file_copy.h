#pragma once
// Copying a file over another one. MinGW's std::filesystem::copy_file refuses to replace an
// existing file even when asked to ("File exists"), so on Windows this goes to the system.
#include <filesystem>
#include <system_error>

namespace tarnwick::platform {

// Copies from to to, replacing to when it exists; ec says why not.
void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec);

}  // namespace tarnwick::platform
