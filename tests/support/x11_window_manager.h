#pragma once
// A real window manager (openbox) on the display in DISPLAY, and what it and the X server say
// about this process's windows. Window tests only, not on Windows.
#include <sys/types.h>

#include <memory>
#include <string>

namespace tarnwick::platform {
class Process;
}

namespace tarnwick::test {

class WindowManager {
  public:
    // Starts openbox and waits until it manages the screen; running() says whether it does.
    WindowManager();
    // Ends it and waits until the screen has no manager.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool installed() const { return installed_; }
    bool running() const;

  private:
    bool installed_ = false;
    std::unique_ptr<platform::Process> process_;
};

// The X window of the process's top-level window with this title that is on screen; 0 if none.
unsigned long shown_window_of_process(pid_t pid, const std::string& title);

// Asks the window manager to minimise the window, as its title bar button or a shortcut does.
bool minimise_through_window_manager(unsigned long window);

// Withdrawn and let go by the manager: no WM_STATE (or WithdrawnState), not marked hidden.
bool window_withdrawn(unsigned long window);

// On screen in the normal state: mapped, and the manager's WM_STATE says NormalState.
bool window_on_screen(unsigned long window);

}  // namespace tarnwick::test
