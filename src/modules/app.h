#pragma once
#include <wx/defs.h>
#include <wx/snglinst.h>
#include <wx/wx.h>

#include <memory>

namespace tarnwick::ui {

// The one application object; the start-up loop drives its main loop by hand.
class TarnwickApp : public wxApp {
  public:
    bool OnInit() override { return true; }
    // Lives as long as the process so the single-instance name stays held across restarts.
    std::unique_ptr<wxSingleInstanceChecker> instance_checker;
};

}  // namespace tarnwick::ui
