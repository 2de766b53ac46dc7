#include "modules/single_instance.h"

#include <wx/utils.h>

#include "platform/platform.h"

namespace tarnwick::ui {

std::pair<bool, std::unique_ptr<wxSingleInstanceChecker>> check_single_instance(
    const std::string& app_name, const std::filesystem::path& lock_folder) {
    wxString name = wxString::FromUTF8(app_name) + "-" + wxGetUserId();
    std::filesystem::path folder = lock_folder.empty() ? platform::data_folder() : lock_folder;
    auto checker = std::make_unique<wxSingleInstanceChecker>();
    if (!checker->Create(name, wxString::FromUTF8(folder.string())))
        return {false, std::move(checker)};
    bool running = checker->IsAnotherRunning();
    return {running, std::move(checker)};
}

}  // namespace tarnwick::ui
