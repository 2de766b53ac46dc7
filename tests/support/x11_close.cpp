/*
 * Finds a process's windows over a separate X connection and sends them the client message a close
 * button would cause. Closing by pid walks down the window tree from the root, while the title
 * functions share a list of the root's direct children that are viewable. Sending is one-way, so a
 * result says that a window was asked, not that it has gone; the receiving program still has to
 * run its event loop. Without a display the results are empty, false or 0.
 */
#include "x11_close.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_window_pid.h"

namespace tarnwick::test {

namespace {

// Returns as soon as a window's pid matches, so nothing below it is visited and nested windows of
// the same program get no second message. Starting at the root, it also reaches clients that a
// window manager has put inside its frames.
int close_tree(Display* display, Window window, pid_t pid, Atom pid_atom, Atom protocols,
               Atom delete_window) {
    int closed = 0;
    if (window_pid(display, window, pid_atom) == pid) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // An empty event mask sends to the client that created the window, whatever events it has
        // selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        return 1;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            closed += close_tree(display, children[i], pid, pid_atom, protocols, delete_window);
        if (children) XFree(children);
    }
    return closed;
}

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME.
std::string window_title(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The limit of 1024 counts 32-bit units, so up to 4096 bytes are read. A property of another
    // type gives a count of 0, which leaves the title empty for the WM_NAME fallback.
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) title = name;
        if (name) XFree(name);
    }
    return title;
}

// The program's top-level windows that are shown.
std::vector<Window> shown_windows(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<Window> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, so a client inside a manager's frame is not
    // found here, unlike in close_tree.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (window_pid(display, children[i], pid_atom) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

std::vector<std::string> shown_window_titles_of_process(pid_t pid) {
    std::vector<std::string> titles;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return titles;
    for (Window window : shown_windows(display, pid))
        titles.push_back(window_title(display, window));
    XCloseDisplay(display);
    return titles;
}

bool close_window_of_process(pid_t pid, const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool closed = false;
    for (Window window : shown_windows(display, pid)) {
        if (window_title(display, window) != title) continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        // The loop goes on after a match, so windows that share the title are all asked.
        closed = true;
    }
    XFlush(display);
    XCloseDisplay(display);
    return closed;
}

int close_windows_of_process(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int closed =
        close_tree(display, DefaultRootWindow(display), pid, pid_atom, protocols, delete_window);
    XFlush(display);
    XCloseDisplay(display);
    return closed;
}

}  // namespace tarnwick::test
