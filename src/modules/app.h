#pragma once
#include <wx/defs.h>
#include <wx/wx.h>

#include <memory>

#include "platform/instance_channel.h"
#include "platform/instance_lock.h"

namespace tarnwick::ui {

// The one application object; the start-up loop drives its main loop by hand.
class TarnwickApp : public wxApp {
  public:
    bool OnInit() override { return true; }
    // Lives as long as the process so the single-instance name stays held across restarts.
    std::unique_ptr<platform::InstanceLock> instance_checker;
    // Where later starts hand their join links (while the lock is held).
    std::unique_ptr<platform::InstanceChannel> join_links;
};

}  // namespace tarnwick::ui
