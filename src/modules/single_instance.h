#pragma once
#include <wx/defs.h>
#include <wx/snglinst.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tarnwick::ui {

// One instance per user: the name is app_name, "-" and the login name. On POSIX the lock file
// lives in lock_folder (the data folder by default), not in the home folder.
// Returns (another instance is running, the checker); keep the checker alive to hold the name.
std::pair<bool, std::unique_ptr<wxSingleInstanceChecker>> check_single_instance(
    const std::string& app_name = "Tarnwick", const std::filesystem::path& lock_folder = {});

}  // namespace tarnwick::ui
