#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "services/core/join_link.h"

namespace tarnwick::ui {

// The name of app_name's instance for this user: app_name, "-" and the login name, as a file name.
std::string single_instance_name(const std::string& app_name = "Tarnwick");

// One instance per user: the name is app_name, "-" and the login name. On POSIX the lock file
// lives in lock_folder (the data folder by default), not in the home folder.
// Returns (another instance is running, the lock); keep the lock alive to hold the name. When no
// lock can be made at all the program runs unguarded (and says why on standard output).
std::pair<bool, std::unique_ptr<platform::InstanceLock>> check_single_instance(
    const std::string& app_name = "Tarnwick", const std::filesystem::path& lock_folder = {});

// The lock holder's door for join links from later starts: each link is read again as strictly
// as a command line's, and a good one reaches on_link on the interface thread. Null (and logged)
// when no door can be made: the program runs on, later starts with a link then say so.
std::unique_ptr<platform::InstanceChannel> listen_for_join_links(
    std::function<void(const JoinAddress&)> on_link, const std::string& app_name = "Tarnwick",
    const std::filesystem::path& lock_folder = {});

// A later start's side: hands the link to address to the running instance. False with a reason
// when it did not take it in time.
bool hand_join_link_to_running_instance(const JoinAddress& address, std::string& error,
                                        const std::string& app_name = "Tarnwick",
                                        const std::filesystem::path& lock_folder = {});

}  // namespace tarnwick::ui
