#include "x11_close.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarnwick::test {

namespace {

long window_pid(Display* display, Window window, Atom pid_atom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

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

}  // namespace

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
