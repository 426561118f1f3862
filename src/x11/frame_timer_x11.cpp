#include "x11/frame_timer_x11.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "app/events.hpp"

namespace glim::x11 {

X11FrameTimer::X11FrameTimer(Display* d, Clock& clock, int wake_fd, int signal_fd)
    : DeadlineFrameTimer(clock), d_(d), wake_fd_(wake_fd), signal_fd_(signal_fd), fade_(clock) {
  second_.arm(clock.now(), 1.0);
}

FrameTimer::Wake X11FrameTimer::wait(WaitFor what) {
  XFlush(d_);
  if (XPending(d_) > 0) return Wake::Message;
  const bool timed = what == WaitFor::MessageOrTimer && frame_deadline().armed();
  double until = std::min(second_.next(), fade_.next());
  if (timed) until = std::min(until, frame_deadline().next());
  if (extra_ > 0.0) until = std::min(until, extra_);
  pollfd fds[3] = {
      {ConnectionNumber(d_), POLLIN, 0}, {signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int n = poll(fds, 3, milliseconds_until(until, now()));
  if (n > 0 && (fds[1].revents & POLLIN)) {
    char buf[16];
    [[maybe_unused]] const ssize_t r = read(signal_fd_, buf, sizeof buf);
    post_event(Event::of(EventKind::CloseRequested));
    return Wake::Message;
  }
  const double after = now();
  if (fade_.take_ticks(after)) return Wake::Message;
  if (second_.advance(after) > 0) {
    post_event(Event::of(EventKind::SecondTimer));
    return Wake::Message;
  }
  if (extra_ > 0.0 && after >= extra_) {
    extra_ = 0.0;
    return Wake::Message;
  }
  if (n > 0 || !timed || !frame_deadline().due(after)) return Wake::Message;
  frame_deadline().advance(after);
  return Wake::Timer;
}

}  // namespace glim::x11
