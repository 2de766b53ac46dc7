#pragma once
// The themed window's tray icon: a left click brings the window back; its menu offers "Show",
// the recently joined servers, stopping a wait for a free slot, and "Exit", the program's way
// out while the window hides in the tray.
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <vector>

#include "services/settings/recent_servers.h"

namespace tarnwick::ui {

class FearMultiplayerWindow;

inline constexpr const char* TRAY_TOOLTIP = "Tarnwick";
inline constexpr int TRAY_SHOW_ID = wxID_HIGHEST + 101;
inline constexpr int TRAY_STOP_WAIT_ID = wxID_HIGHEST + 102;
// Not the stock Exit id: GTK would show the stock "Ctrl+Q", which a tray menu never receives.
inline constexpr int TRAY_EXIT_ID = wxID_HIGHEST + 103;
// One id per recent server, in the menu's order.
inline constexpr int TRAY_RECENT_FIRST_ID = wxID_HIGHEST + 110;

class FEARTaskBarIcon : public wxTaskBarIcon {
  public:
    // Shows the icon from assets/icons/FEARCombat.ico when the file is there.
    explicit FEARTaskBarIcon(FearMultiplayerWindow* frame);

    // Built anew each time the player opens the icon's menu.
    wxMenu* CreatePopupMenu() override;

    void on_left_down(wxTaskBarIconEvent& event);
    void on_show(wxCommandEvent& event);
    void on_exit(wxCommandEvent& event);
    void on_recent(wxCommandEvent& event);
    void on_stop_wait(wxCommandEvent& event);

    // Shows the window, restores it from the minimised state and brings it to the front.
    void show_frame();

    bool has_icon() const { return icon_shown_; }

  private:
    FearMultiplayerWindow* frame_;
    // What the open menu's recent entries stand for.
    std::vector<RecentServer> recent_;
    bool icon_shown_ = false;
};

}  // namespace tarnwick::ui
