#include "modules/updates/interface_update_manager.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <utility>

namespace tarnwick::ui {

namespace {

// The manager works over a reference to its store; both live and go together.
struct ManagerWithStore {
    ManagerWithStore(std::shared_ptr<ConfigManager> store, Dispatcher dispatcher,
                     UpdateManagerOptions options)
        : config_manager(std::move(store)),
          manager(*config_manager, std::move(dispatcher), std::move(options)) {}
    std::shared_ptr<ConfigManager> config_manager;
    UpdateManager manager;
};

long icon_style(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::warning:
            return wxICON_WARNING;
        case MessageIcon::error:
            return wxICON_ERROR;
        case MessageIcon::information:
            break;
    }
    return wxICON_INFORMATION;
}

}  // namespace

std::shared_ptr<UpdateManager> make_interface_update_manager(
    std::shared_ptr<ConfigManager> config_manager, const Lifetime& owner,
    UpdateManagerOptions options) {
    if (!config_manager) return nullptr;
    if (!options.show_message)
        options.show_message = [](const UserMessage& message) {
            wxMessageBox(wxString::FromUTF8(message.text), wxString::FromUTF8(message.caption),
                         wxOK | icon_style(message.icon));
        };
    if (!options.request_close)
        options.request_close = [] {
            if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) top->Close();
        };
    auto both = std::make_shared<ManagerWithStore>(std::move(config_manager),
                                                   window_dispatcher(owner), std::move(options));
    return std::shared_ptr<UpdateManager>(both, &both->manager);
}

}  // namespace tarnwick::ui
