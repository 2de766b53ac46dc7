/*
 * Copies one file over another, replacing an existing target, and reports a failed copy through
 * ec.
 */
#include "platform/file_copy.h"

namespace tarnwick::platform {

void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& ec) {
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace tarnwick::platform
