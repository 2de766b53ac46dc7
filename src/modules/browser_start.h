#pragma once
// The server browser of a main window, searching from the moment it is made: the launch search
// reads the last search's servers and starts asking before the window is built.
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <optional>

#include "modules/ui_async.h"
#include "services/browser/browser_session.h"
#include "services/browser/server_browser.h"
#include "services/updates/update_manager.h"

namespace tarnwick::ui {

// A browser over a settings store of its own, posting to the interface thread, its work on
// threads of their own; not searching yet.
std::unique_ptr<ServerBrowser> make_browser(BrowserPolicy policy);
// The same with its launch search already started.
std::unique_ptr<ServerBrowser> start_browser(BrowserPolicy policy);

// The session beside a window's browser: an update manager of the interface's over the browser's
// store, work on threads of their own, results on the interface thread while lifetime lives.
std::unique_ptr<BrowserSession> make_session(ServerBrowser& browser, SessionPolicy policy,
                                             BrowserSession::Events events,
                                             const Lifetime& lifetime,
                                             UpdateManagerOptions update_options = {});
// The session's heartbeat as a timer: it runs with the period told, counted anew, and stops when
// none is.
std::function<void(std::optional<int> period_ms)> heartbeat_timer_events(wxTimer& timer);

// Starts the window's automatic refresh timer anew with the settings' period (after a search
// began); a timer is left as it is while the automatic refresh is off.
void restart_auto_refresh(wxTimer& timer, const ServerBrowser& browser);
// After the settings were saved: an automatic refresh turned off stops now, not after one more
// search (another period takes effect with the next search).
void stop_auto_refresh_if_off(wxTimer& timer, const ServerBrowser& browser);

}  // namespace tarnwick::ui
