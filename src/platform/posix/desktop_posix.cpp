#include <string_view>

#include "platform/desktop_open.h"
#include "platform/platform.h"
#include "platform/posix/spawn_posix.h"

namespace tarnwick::platform {

namespace {

// Hands target to the desktop's opener, detached; false when there is none or it cannot start.
bool open_with_desktop(const std::string& target) {
    std::optional<std::filesystem::path> opener = posix::find_on_path("xdg-open");
    if (!opener) return false;
    posix::SpawnRequest request;
    request.argv = {opener->string(), target};
    request.new_session = true;
    request.quiet = true;
    std::string error;
    pid_t pid = posix::spawn(request, error);
    if (pid < 0) return false;
    posix::reap_in_background(pid);
    return true;
}

}  // namespace

bool desktop::open_web_address(const std::string& url) {
    return open_with_desktop(url);
}

bool desktop::show_folder(const std::filesystem::path& folder) {
    // Absolute, so xdg-open never reads it as an address or an option.
    return open_with_desktop(std::filesystem::absolute(folder).string());
}

bool set_close_enabled(void*, bool, std::string&) {
    return true;
}

void use_parent_console() {}

}  // namespace tarnwick::platform
