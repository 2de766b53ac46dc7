/*
 * Runs openbox as a child process and answers questions about windows by asking the X server
 * afresh. Each query opens its own short-lived connection; window ids hold server-wide, so one
 * found by pid and title can be handed to the minimise request and then to the state checks. Those
 * may need polling, because the manager acts in its own time. Without a display the queries give
 * false or 0.
 */
#include "x11_window_manager.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

// Last: Xlib's macros collide with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_window_pid.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

namespace {

// One connection per question: the tests' own, apart from the toolkit's.
struct Connection {
    Connection() : display(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    // A copy would close the same display twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* display;
};

std::optional<fs::path> find_openbox() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path path = fs::path(folder) / "openbox";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Searches depth-first and the first match wins. The exact WM_NAME is compared first, so pid and
// map state are requested only for windows that carry the title; one that fails those checks is
// still searched below.
Window find_shown(Display* display, Window window, long pid, const std::string& title) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display, window, &name) && name) match = title == name;
    if (name) XFree(name);
    XWindowAttributes attributes;
    if (match && window_pid(display, window) == pid &&
        XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        return window;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && !found; ++i)
            found = find_shown(display, children[i], pid, title);
    if (children) XFree(children);
    return found;
}

// The 32-bit items of a window's property; empty when it has none.
std::vector<long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Reads at most 32 items. A property of another type yields no items, so it looks the same as
    // a missing one.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 32, False, type,
                           &actual, &format, &items, &after, &data) == Success &&
        data && format == 32) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
}

}  // namespace

WindowManager::WindowManager() {
    const std::optional<fs::path> openbox = find_openbox();
    // Set before the start, so a missing openbox can be told from one that was found but did not
    // start.
    installed_ = openbox.has_value();
    if (!openbox) return;
    platform::StartOptions options;
    options.program = *openbox;
    options.args = {"--sm-disable"};
    std::string error;
    process_ = platform::start_process(options, error);
    // The result of the wait is dropped, so callers have to check running() before relying on the
    // manager.
    if (process_) wait_for([&] { return running(); });
}

WindowManager::~WindowManager() {
    if (!process_) return;
    process_->terminate();
    // The server frees the selection when its owner's connection ends, which is what running()
    // sees.
    wait_for([&] { return !running(); });
}

bool WindowManager::running() const {
    // A manager owns the screen's WM_S selection (a property it leaves behind says nothing).
    Connection x;
    if (!x.display) return false;
    // For screen 0 the name is WM_S0.
    const std::string name = "WM_S" + std::to_string(DefaultScreen(x.display));
    return XGetSelectionOwner(x.display, XInternAtom(x.display, name.c_str(), False)) != 0;
}

unsigned long shown_window_of_process(pid_t pid, const std::string& title) {
    Connection x;
    if (!x.display) return 0;
    return find_shown(x.display, DefaultRootWindow(x.display), pid, title);
}

bool minimise_through_window_manager(unsigned long window) {
    Connection x;
    if (!x.display) return false;
    // The ICCCM request (WM_CHANGE_STATE to IconicState) that the manager carries out.
    const bool sent = XIconifyWindow(x.display, window, DefaultScreen(x.display)) != 0;
    // Waits until the server has handled the request, not until the manager has acted on it: true
    // means sent, not minimised.
    XSync(x.display, False);
    return sent;
}

bool window_withdrawn(unsigned long window) {
    Connection x;
    if (!x.display) return false;
    XWindowAttributes attributes;
    // Being unmapped does not prove withdrawal, since a minimised window can be unmapped too: one
    // whose WM_STATE is 3 (IconicState) is turned down by the next check, one marked hidden by the
    // last.
    if (!XGetWindowAttributes(x.display, window, &attributes) || attributes.map_state != IsUnmapped)
        return false;
    const auto state =
        property(x.display, window, "WM_STATE", XInternAtom(x.display, "WM_STATE", False));
    if (!state.empty() && state[0] != WithdrawnState) return false;
    const Atom hidden = XInternAtom(x.display, "_NET_WM_STATE_HIDDEN", False);
    for (long atom : property(x.display, window, "_NET_WM_STATE", XA_ATOM))
        if (static_cast<Atom>(atom) == hidden) return false;
    return true;
}

bool window_on_screen(unsigned long window) {
    Connection x;
    if (!x.display) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    const auto state =
        property(x.display, window, "WM_STATE", XInternAtom(x.display, "WM_STATE", False));
    // A missing WM_STATE gives false here, while window_withdrawn accepts it, so a visible window
    // that no manager has taken on does not count.
    return !state.empty() && state[0] == NormalState;
}

}  // namespace tarnwick::test
