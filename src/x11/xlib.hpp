// Every X11 header the host uses, in one place, with the Xlib macros that collide with our
// own names (None, Bool, Status, CursorShape) taken back out. Include it after the program's own
// headers.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>

namespace glim::x11 {
inline constexpr unsigned long kNone = None;  // no window, pixmap, atom or cursor
}  // namespace glim::x11

#undef None
#undef Bool
#undef Status
#undef CursorShape
