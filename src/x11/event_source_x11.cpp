#include "x11/event_source_x11.hpp"

#include "app/events.hpp"

namespace glim::x11 {
namespace {

void window_event(uint32_t id) { post_event(Event::of(EventKind::WindowEvent, id)); }

}  // namespace

X11EventSource::X11EventSource(Display* d, const Atoms& atoms, X11Desktop& desktop,
                               X11Overlays& overlays, Clock& clock, X11FrameTimer& timer,
                               int randr_event_base)
    : d_(d),
      atoms_(&atoms),
      desktop_(&desktop),
      overlays_(&overlays),
      clock_(&clock),
      timer_(&timer),
      randr_base_(randr_event_base),
      root_(DefaultRootWindow(d)),
      workarea_(XInternAtom(d, "_NET_WORKAREA", False)) {}

void X11EventSource::drain() {
  while (XPending(d_) > 0) {
    XEvent e;
    XNextEvent(d_, &e);
    handle(e);
  }
  // The burst of configure events of a move has ended.
  if (moving_ && clock_->now() - last_configure_ >= kMoveQuiet) {
    moving_ = false;
    timer_->wake_at(0.0);
    post_event(Event::of(EventKind::MoveSize, 0));
  }
}

void X11EventSource::handle(const XEvent& e) {
  switch (e.type) {
    case ButtonPress:
      if (e.xbutton.button == Button1 && overlays_->owns(e.xbutton.window)) {
        post_event(Event::of(EventKind::PointerDown));
      }
      break;
    case ButtonRelease:
      if (e.xbutton.button == Button1 && overlays_->owns(e.xbutton.window)) {
        post_event(Event::of(EventKind::PointerUp));
      }
      break;
    case PropertyNotify:
      if (e.xproperty.window != root_) {
        desktop_->forget_properties(e.xproperty.window);
        break;
      }
      if (e.xproperty.atom == atoms_->active_window) {
        window_event(win_event::kForeground);
      } else if (e.xproperty.atom == atoms_->client_list_stacking ||
                 e.xproperty.atom == atoms_->client_list) {
        window_event(win_event::kObjectShow);
      } else if (e.xproperty.atom == workarea_) {
        post_event(Event::of(EventKind::DisplayChanged));
      }
      break;
    case ConfigureNotify:
      if (e.xconfigure.window == root_) {
        post_event(Event::of(EventKind::DisplayChanged));
      } else if (e.xconfigure.event == root_ && !overlays_->owns(e.xconfigure.window)) {
        last_configure_ = clock_->now();
        if (!moving_) {
          moving_ = true;
          post_event(Event::of(EventKind::MoveSize, 1));
        }
        timer_->wake_at(last_configure_ + kMoveQuiet);
        window_event(win_event::kLocationChange);
      }
      break;
    case Expose:
      if (e.xexpose.count == 0 && overlays_->owns(e.xexpose.window)) {
        overlays_->exposed(e.xexpose.window);
      }
      break;
    case MapNotify:
      if (!overlays_->owns(e.xmap.window)) window_event(win_event::kObjectShow);
      break;
    case UnmapNotify:
      if (!overlays_->owns(e.xunmap.window)) window_event(win_event::kObjectHide);
      break;
    case DestroyNotify:
      desktop_->forget_properties(e.xdestroywindow.window);
      if (!overlays_->owns(e.xdestroywindow.window)) window_event(win_event::kObjectDestroy);
      break;
    default:
      if (overlays_->take_event(e) || desktop_->take_event(e)) break;
      if (randr_base_ >= 0 && e.type == randr_base_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(const_cast<XEvent*>(&e));
        post_event(Event::of(EventKind::DisplayChanged));
      }
      break;
  }
}

}  // namespace glim::x11
