#pragma once
// Each system's side of open_in_browser and open_folder, for a target they have checked already
// (a web address, an existing folder). May throw.
#include <filesystem>
#include <string>

namespace tarnwick::platform::desktop {

bool open_web_address(const std::string& url);
bool show_folder(const std::filesystem::path& folder);

}  // namespace tarnwick::platform::desktop
