#pragma once
// The server browser of a main window, searching from the moment it is made: the launch search
// reads the last search's servers and starts asking before the window is built.
#include <memory>

#include "services/browser/server_browser.h"

namespace tarnwick::ui {

// A browser over a settings store of its own, posting to the interface thread, its work on
// threads of their own; its launch search already started.
std::unique_ptr<ServerBrowser> start_browser(BrowserPolicy policy);

}  // namespace tarnwick::ui
