/*
 * Builds a per-user lock name and tries to take it. The result has three cases: another instance
 * runs, the lock is held, or neither, when the reason is logged and the caller gets false with a
 * null lock.
 */
#include "modules/single_instance.h"

#include <wx/utils.h>

#include <cctype>

#include "platform/platform.h"
#include "services/core/log.h"

namespace tarnwick::ui {

std::pair<bool, std::unique_ptr<platform::InstanceLock>> check_single_instance(
    const std::string& app_name, const std::filesystem::path& lock_folder) {
    std::string name = app_name + "-" + wxGetUserId().utf8_string();
    // The login name becomes a file name: nothing in it may lead elsewhere.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    std::filesystem::path folder = lock_folder.empty() ? platform::data_folder() : lock_folder;
    auto result = platform::acquire_instance_lock(name, folder);
    if (!result.another_running && !result.lock)
        log_line("Could not check for another running instance: " + result.error);
    return {result.another_running, std::move(result.lock)};
}

}  // namespace tarnwick::ui
