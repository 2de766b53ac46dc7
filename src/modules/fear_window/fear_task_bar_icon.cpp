/*
 * Puts the program's icon in the system tray and turns clicks on it into actions on the main
 * window. Opening the menu copies the recent servers into recent_, and a later click turns its
 * menu id back into an index in that copy, so menu and copy must keep the same order. Joining,
 * stopping a wait and exiting are left to the window.
 */
#include "modules/fear_window/fear_task_bar_icon.h"

#include <wx/icon.h>
#include <wx/log.h>

#include <filesystem>
#include <system_error>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "modules/resource_bitmaps.h"
#include "modules/task_bar_icon.h"
#include "services/discovery/geolocator.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

FEARTaskBarIcon::FEARTaskBarIcon(FearMultiplayerWindow* frame) : frame_(frame) {
    if (auto icon = load_resource_icon("assets/icons/FEARCombat.ico"))
        icon_shown_ = show_task_bar_icon(*this, wxBitmapBundle(*icon), TRAY_TOOLTIP);
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &FEARTaskBarIcon::on_left_down, this);
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_show, this, TRAY_SHOW_ID);
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_exit, this, TRAY_EXIT_ID);
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_stop_wait, this, TRAY_STOP_WAIT_ID);
    // The last id is inclusive, hence the -1. Entries past RECENT_SERVERS_KEPT would fall outside
    // this range and not reach the handler.
    Bind(wxEVT_MENU, &FEARTaskBarIcon::on_recent, this, TRAY_RECENT_FIRST_ID,
         TRAY_RECENT_FIRST_ID + static_cast<int>(RECENT_SERVERS_KEPT) - 1);
}

wxMenu* FEARTaskBarIcon::CreatePopupMenu() {
    auto* menu = new wxMenu;
    menu->Append(TRAY_SHOW_ID, "Show");
    // A click is resolved against this copy, so an entry joins the server it was labelled with
    // even if the window's list has changed since.
    recent_ = frame_ ? frame_->browser().recent_servers() : std::vector<RecentServer>{};
    if (!recent_.empty()) {
        auto* recent_menu = new wxMenu;
        for (std::size_t i = 0; i < recent_.size(); ++i)
            recent_menu->Append(TRAY_RECENT_FIRST_ID + static_cast<int>(i),
                                wxString::FromUTF8(recent_menu_label(recent_[i])));
        menu->AppendSubMenu(recent_menu, "Recent Servers");
    }
    if (frame_ && frame_->slot_wait_active())
        menu->Append(TRAY_STOP_WAIT_ID, "Stop Waiting for a Slot");
    menu->AppendSeparator();
    menu->Append(TRAY_EXIT_ID, "Exit");
    // wxWidgets deletes the returned menu, so each call must hand over a new one.
    return menu;
}

void FEARTaskBarIcon::show_frame() {
    if (!frame_) return;
    bring_to_front(*frame_);
}

void FEARTaskBarIcon::on_left_down(wxTaskBarIconEvent&) {
    show_frame();
}

void FEARTaskBarIcon::on_show(wxCommandEvent&) {
    show_frame();
}

void FEARTaskBarIcon::on_recent(wxCommandEvent& event) {
    const int index = event.GetId() - TRAY_RECENT_FIRST_ID;
    if (!frame_ || index < 0 || index >= static_cast<int>(recent_.size())) return;
    show_frame();
    frame_->join_recent(recent_[static_cast<std::size_t>(index)]);
}

void FEARTaskBarIcon::on_stop_wait(wxCommandEvent&) {
    if (frame_) frame_->cancel_slot_wait();
}

void FEARTaskBarIcon::on_exit(wxCommandEvent&) {
    // The window removes and destroys this icon on its way out.
    if (frame_) frame_->force_exit();
}

}  // namespace tarnwick::ui
