#include "x11_window_pid.h"

#include <X11/Xatom.h>

namespace tarnwick::test {

long window_pid(Display* display, Window window, Atom pid_atom) {
    if (pid_atom == None) return -1;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    // A 32-bit property comes back as an array of long, whatever the width of long.
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

long window_pid(Display* display, Window window) {
    return window_pid(display, window, XInternAtom(display, "_NET_WM_PID", True));
}

}  // namespace tarnwick::test
