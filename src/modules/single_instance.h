#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/instance_lock.h"

namespace tarnwick::ui {

// One instance per user: the name is app_name, "-" and the login name. On POSIX the lock file
// lives in lock_folder (the data folder by default), not in the home folder.
// Returns (another instance is running, the lock); keep the lock alive to hold the name. When no
// lock can be made at all the program runs unguarded (and says why on standard output).
std::pair<bool, std::unique_ptr<platform::InstanceLock>> check_single_instance(
    const std::string& app_name = "Tarnwick", const std::filesystem::path& lock_folder = {});

}  // namespace tarnwick::ui
