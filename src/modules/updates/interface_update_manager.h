#pragma once
// An update manager for windows and dialogs: its message boxes and its close request run on the
// interface thread while the owner lives. Shared, so a check or an installation still running
// when its window closes keeps the manager (and the settings store under it) alive until it ends.
#include <memory>

#include "modules/ui_async.h"
#include "services/settings/config_manager.h"
#include "services/updates/update_manager.h"

namespace tarnwick::ui {

// Options left empty get the interface's own: a message box with no parent for show_message, and
// closing the application's top-level window for request_close.
std::shared_ptr<UpdateManager> make_interface_update_manager(
    std::shared_ptr<ConfigManager> config_manager, const Lifetime& owner,
    UpdateManagerOptions options = {});

}  // namespace tarnwick::ui
