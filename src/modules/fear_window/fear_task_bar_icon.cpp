#include "modules/fear_window/fear_task_bar_icon.h"

#include <wx/icon.h>
#include <wx/log.h>

#include <filesystem>
#include <system_error>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/discovery/geolocator.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

FEARTaskBarIcon::FEARTaskBarIcon(FearMultiplayerWindow* frame) : frame_(frame) {
    const fs::path file = ruta_relativa("assets/icons/FEARCombat.ico");
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        wxLogNull quiet;
        wxIcon icon(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_ICO);
        if (icon.IsOk()) icon_shown_ = SetIcon(wxBitmapBundle(icon), TRAY_TOOLTIP);
    }
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &FEARTaskBarIcon::on_left_down, this);
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_show, this, TRAY_SHOW_ID);
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_exit, this, wxID_EXIT);
}

wxMenu* FEARTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(TRAY_SHOW_ID, "Show");
    menu->AppendSeparator();
    menu->Append(wxID_EXIT, "Exit");
    return menu;
}

void FEARTaskBarIcon::show_frame() {
    if (!frame_) return;
    frame_->Show(true);
    if (frame_->IsIconized()) frame_->Iconize(false);
    frame_->Raise();
}

void FEARTaskBarIcon::on_left_down(wxTaskBarIconEvent&) {
    show_frame();
}

void FEARTaskBarIcon::on_show(wxCommandEvent&) {
    show_frame();
}

void FEARTaskBarIcon::on_exit(wxCommandEvent&) {
    // The window removes and destroys this icon on its way out.
    if (frame_) frame_->force_exit();
}

}  // namespace tarnwick::ui
