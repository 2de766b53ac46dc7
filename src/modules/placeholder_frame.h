#pragma once
#include <wx/frame.h>

#include "modules/interface_loop.h"

namespace tarnwick::ui {

// A plain 800x600 "Tarnwick" frame standing in for a main window not built yet. It offers the
// settings, so a player who chose that window can choose the other one again.
class PlaceholderFrame : public wxFrame, public RestartableWindow {
  public:
    PlaceholderFrame();

    // Opens the settings dialog; a changed interface style, or a new executable, restarts the
    // interface once the dialog has ended.
    void on_settings();
    void reload_config();

  private:
    bool settings_open_ = false;
};

}  // namespace tarnwick::ui
