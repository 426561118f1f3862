// The X11 host's platform events: takes what the X server sent and queues it as the App's
// events (pointer presses on an overlay, window and stacking changes, the end of a window
// move, display changes); overlay and desktop bookkeeping events go to their owners.
#pragma once

#include "app/host_skeleton.hpp"  // before the X11 headers, whose macros collide with our names
#include "app/ports/clock.hpp"
#include "x11/desktop_x11.hpp"
#include "x11/frame_timer_x11.hpp"
#include "x11/overlay_host_x11.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

// A window move is one burst of configure events; it has ended once they stop this long.
inline constexpr double kMoveQuiet = 0.25;

class X11EventSource {
 public:
  // `randr_event_base`: the XRandR extension's first event code, or -1 without it.
  X11EventSource(Display* d, const Atoms& atoms, X11Desktop& desktop, X11Overlays& overlays,
                 Clock& clock, X11FrameTimer& timer, int randr_event_base);

  // Takes every waiting X event; notices the end of a move.
  void drain();

 private:
  void handle(const XEvent& e);

  Display* d_;
  const Atoms* atoms_;
  X11Desktop* desktop_;
  X11Overlays* overlays_;
  Clock* clock_;
  X11FrameTimer* timer_;
  int randr_base_;
  Window root_;
  Atom workarea_;
  bool moving_ = false;
  double last_configure_ = 0.0;
};

}  // namespace glim::x11
