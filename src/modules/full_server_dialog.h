#pragma once
// The question a join of a full server asks, for either window.
#include <wx/window.h>

#include "services/discovery/server_record.h"
#include "services/game/slot_wait.h"

namespace tarnwick::ui {

using tarnwick::FullServerChoice;
// "Server Full" with "Wait for a free slot", "Join Anyway" and "Cancel".
FullServerChoice ask_full_server_dialog(wxWindow* parent, const ServerRecord& server);

}  // namespace tarnwick::ui
