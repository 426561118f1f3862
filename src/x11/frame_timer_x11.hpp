// The X11 host's one place to wait: poll on the X connection, the signal pipe and the wake
// pipe (panel commands, music events), until the frame timer, the one-second timer, the
// music's fade timer or the end of a window move is due. Implements FrameTimer and, through
// fade_timer(), FadeTimer; the deadlines are the host skeleton's.
//
// Implements: FrameTimer (X11FrameTimer) and FadeTimer (its DeadlineFadeTimer). Not
// implemented: nothing. Falls back: none.
#pragma once

#include "app/host_skeleton.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

class X11FrameTimer final : public DeadlineFrameTimer {
 public:
  // `signal_fd`: readable when a stop signal came (a CloseRequested event then).
  X11FrameTimer(Display* d, Clock& clock, int wake_fd, int signal_fd);

  Wake wait(WaitFor what) override;
  // Also wakes at `t` (0: no extra wake), for the end of a window move.
  void wake_at(double t) { extra_ = t; }
  FadeTimer& fade_timer() { return fade_; }

 private:
  Display* d_;
  int wake_fd_;
  int signal_fd_;
  PeriodicDeadline second_;
  DeadlineFadeTimer fade_;
  double extra_ = 0.0;
};

}  // namespace glim::x11
