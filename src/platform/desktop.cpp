#include <system_error>

#include "platform/ascii_text.h"
#include "platform/desktop_open.h"
#include "platform/platform.h"

namespace tarnwick::platform {

bool open_in_browser(const std::string& url) {
    try {
        return is_web_url(url) && desktop::open_web_address(url);
    } catch (const std::exception&) {
        return false;
    }
}

bool open_folder(const std::filesystem::path& folder) {
    try {
        std::error_code ec;
        return std::filesystem::is_directory(folder, ec) && desktop::show_folder(folder);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tarnwick::platform
