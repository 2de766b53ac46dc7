#pragma once
// "Copy Join Link" of both main windows: the selected server's link on the clipboard.
#include <string>

#include "services/discovery/server_record.h"

namespace tarnwick::ui {

// Puts server's join link on the clipboard; returns the status line that says what happened.
std::string copy_join_link(const ServerRecord& server);

}  // namespace tarnwick::ui
