#include "modules/interface_loop.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "modules/ui_async.h"
#include "services/core/log.h"

namespace tarnwick::ui {

StartupAction choose_interface(const std::string& ui_style) {
    std::string lower = ui_style;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "Legacy" is lowered to "legacy" and gives show_wx; an empty or unknown style gives
    // show_fear.
    return lower == "legacy" ? StartupAction::show_wx : StartupAction::show_fear;
}

namespace {

// The main window being shown, and a link that came while none was.
RestartableWindow* shown_window = nullptr;
std::optional<JoinAddress> waiting_join;

// Joins in the shown window after the event being handled, if it is still the one shown.
void join_later(RestartableWindow* window, JoinAddress address) {
    post_to_interface([window, address] {
        if (shown_window == window) window->join_from_link(address);
    });
}

}  // namespace

RestartableWindow::~RestartableWindow() {
    if (shown_window == this) shown_window = nullptr;
    if (restart_sink_) *restart_sink_ = should_restart;
}

void bring_to_front(wxFrame& frame) {
    // Restored before it is shown: a window hidden while minimised keeps the toolkit's "map it
    // minimised" mark, and the manager would map it straight back minimised.
    frame.Iconize(false);
    frame.Show(true);
    frame.Raise();
}

void join_in_main_window(const JoinAddress& address) {
    log_line("Joining " + address.text() + " from a join link.");
    if (shown_window)
        join_later(shown_window, address);
    else
        waiting_join = address;
}

namespace {

// Shows the window and runs the main loop until it is destroyed; returns its restart request.
bool run_window(wxApp& app, wxFrame* frame) {
    if (!frame) return false;
    auto restart = std::make_shared<bool>(false);
    auto* restartable = dynamic_cast<RestartableWindow*>(frame);
    if (restartable) restartable->set_restart_sink(restart);
    app.SetExitOnFrameDelete(true);
    frame->Show();
    if (restartable) {
        shown_window = restartable;
        if (waiting_join) join_later(restartable, *waiting_join);
        waiting_join.reset();
    }
    app.MainLoop();
    return *restart;
}

}  // namespace

void run_interface_loop(wxApp& app, bool first_start, const InterfaceFactory& factory) {
    StartupAction action = first_start ? StartupAction::diagnostics : StartupAction::start;
    while (action != StartupAction::exit) {
        switch (action) {
            case StartupAction::diagnostics:
                log_line("Running First Time Diagnostics...");
                if (factory.run_diagnostics) factory.run_diagnostics();
                action = StartupAction::start;
                break;
            case StartupAction::start:
                action = choose_interface(factory.read_ui_style ? factory.read_ui_style() : "");
                break;
            case StartupAction::show_wx:
                log_line("Opening the classic interface.");
                action = run_window(app, factory.create_classic()) ? StartupAction::start
                                                                   : StartupAction::exit;
                break;
            case StartupAction::show_fear:
                log_line("Opening the themed interface.");
                action = run_window(app, factory.create_themed()) ? StartupAction::start
                                                                  : StartupAction::exit;
                break;
            case StartupAction::exit:
                break;
        }
    }
}

}  // namespace tarnwick::ui
