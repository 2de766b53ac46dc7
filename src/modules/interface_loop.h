#pragma once
// The start-up loop: first-start diagnostics, then open the chosen interface again and again for
// as long as its window asks for a restart.
#include <wx/app.h>
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>

#include "services/core/join_link.h"

namespace tarnwick::ui {

// Main windows derive from this too. The loop reads should_restart after the window has been
// destroyed, so the value is handed over from the destructor.
class RestartableWindow {
  public:
    bool should_restart = false;

    virtual ~RestartableWindow();
    void set_restart_sink(std::shared_ptr<bool> sink) { restart_sink_ = std::move(sink); }

    // A join link handed to the program: the window comes to the front and joins address as a
    // recent server is joined (its password asked for when it has one).
    virtual void join_from_link(const JoinAddress& address) { (void)address; }

  private:
    std::shared_ptr<bool> restart_sink_;
};

enum class StartupAction { diagnostics, start, show_wx, show_fear, exit };

// "legacy" in any letter case picks the classic window; anything else the themed one.
StartupAction choose_interface(const std::string& ui_style);

struct InterfaceFactory {
    std::function<void()> run_diagnostics;       // modal; result not looked at
    std::function<std::string()> read_ui_style;  // re-reads the settings first
    std::function<wxFrame*()> create_classic;    // no parent, "Tarnwick", VERSION
    std::function<wxFrame*()> create_themed;     // no parent
};

// Shows frame restored and in front, from the tray or the taskbar.
void bring_to_front(wxFrame& frame);

// Joins address in the main window: at once when one is shown, else in the next one shown (a
// link given at start, or while the first-start diagnostics run). Interface thread only.
void join_in_main_window(const JoinAddress& address);

// Runs the loop until a window closes without asking for a restart.
void run_interface_loop(wxApp& app, bool first_start, const InterfaceFactory& factory);

}  // namespace tarnwick::ui
