// POSIX: Windows installers run through wine as the user (see start_elevated), never elevated,
// so there is no signature to require here.
#include <algorithm>
#include <cctype>

#include "platform/installer_start.h"
#include "platform/platform.h"

namespace tarnwick::platform {

bool verify_code_signature(const std::filesystem::path& file, std::string& error) {
    error = "code signatures cannot be checked on this system: " + file.string();
    return false;
}

bool start_installer(const std::filesystem::path& installer, std::string& error) {
    try {
        std::string ext = installer.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // start_elevated runs anything but a ".exe" as a script, possibly as root.
        if (ext != ".exe") {
            error = "not a Windows program: " + installer.string();
            return false;
        }
        return start_elevated(installer, L"", error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace tarnwick::platform
