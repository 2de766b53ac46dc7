#pragma once
// The process behind an X window, as its client declared it in _NET_WM_PID. Window tests and
// benchmarks only.
//
// Pulls in Xlib, whose macros (None, Bool, Status, ...) collide with names in wx and other
// headers: include it last, from .cpp files only, never from a header that window tests include.
#include <X11/Xlib.h>

namespace tarnwick::test {

// The pid in the window's _NET_WM_PID property; -1 when the window has none or pid_atom is None.
long window_pid(Display* display, Window window, Atom pid_atom);

// The same, looking the atom up first; -1 while no client on the display has set the property.
long window_pid(Display* display, Window window);

}  // namespace tarnwick::test
