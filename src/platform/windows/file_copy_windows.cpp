/*
 * Copies one file over another, replacing an existing target, and reports a system failure through
 * ec instead of throwing.
 */
#include <windows.h>

#include "platform/file_copy.h"

namespace tarnwick::platform {

void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec) {
    ec.clear();
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
}

}  // namespace tarnwick::platform
