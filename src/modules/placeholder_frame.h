#pragma once
#include <wx/frame.h>

#include "modules/interface_loop.h"

namespace tarnwick::ui {

// A plain 800x600 "Tarnwick" frame standing in for a main window not built yet.
class PlaceholderFrame : public wxFrame, public RestartableWindow {
  public:
    PlaceholderFrame()
        : wxFrame(nullptr, wxID_ANY, "Tarnwick", wxDefaultPosition, wxSize(800, 600)) {}
};

}  // namespace tarnwick::ui
