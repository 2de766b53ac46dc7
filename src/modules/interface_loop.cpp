/*
 * Drives the program as a small state machine whose action variable names the next step.
 * Diagnostics lead to start, start picks a window from the style setting, and a closed window
 * leads back to start or to exit. Because start reads the style anew on each pass, a restart after
 * a changed setting opens the other window.
 */
#include "modules/interface_loop.h"

#include <algorithm>
#include <cctype>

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

// Shows the window and runs the main loop until it is destroyed; returns its restart request.
bool run_window(wxApp& app, wxFrame* frame) {
    // A factory that gives no window counts as no restart, which ends the loop.
    if (!frame) return false;
    // The frame is gone once MainLoop returns, so its answer lives in a shared flag that the
    // frame's destructor writes. A frame that is not a RestartableWindow leaves it false.
    auto restart = std::make_shared<bool>(false);
    if (auto* restartable = dynamic_cast<RestartableWindow*>(frame))
        restartable->set_restart_sink(restart);
    app.SetExitOnFrameDelete(true);
    frame->Show();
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
