#include "x11/overlay_host_x11.hpp"

#include <fmt/format.h>

#include <chrono>

namespace glim::x11 {

X11Overlays::X11Overlays(Display* display, Clock& clock)
    : d_(display), clock_(&clock), inner_(clock) {
  XVisualInfo info{};
  if (XMatchVisualInfo(d_, DefaultScreen(d_), 32, TrueColor, &info)) {
    visual_ = info.visual;
    colormap_ = XCreateColormap(d_, DefaultRootWindow(d_), visual_, AllocNone);
  }
  cursors_[0] = XCreateFontCursor(d_, XC_left_ptr);
  cursors_[1] = XCreateFontCursor(d_, XC_hand2);
  cursors_[2] = XCreateFontCursor(d_, XC_fleur);
}

X11Overlays::~X11Overlays() {
  destroy_overlays();
  for (Cursor c : cursors_) {
    if (c != kNone) XFreeCursor(d_, c);
  }
  if (colormap_ != kNone) XFreeColormap(d_, colormap_);
  XFlush(d_);
}

Result<GfxKind> X11Overlays::create_graphics() {
  if (!visual_) return fail("no 32-bit visual");
  return inner_.create_graphics();
}

Result<OverlayId> X11Overlays::create_overlay(const MonitorInfo& monitor, size_t index) {
  const int w = std::max(1, monitor.rect.r - monitor.rect.l);
  const int h = std::max(1, monitor.rect.b - monitor.rect.t);
  XSetWindowAttributes a{};
  a.override_redirect = True;  // no frame, no focus, not in the window manager's lists
  a.background_pixel = 0;
  a.border_pixel = 0;
  a.colormap = colormap_;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | ExposureMask;
  Surface s;
  s.width = w;
  s.height = h;
  s.window = XCreateWindow(
      d_, DefaultRootWindow(d_), monitor.rect.l, monitor.rect.t, static_cast<unsigned>(w),
      static_cast<unsigned>(h), 0, 32, InputOutput, visual_,
      CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &a);
  if (s.window == kNone) return fail("XCreateWindow failed");
  XStoreName(d_, s.window, "glimmet overlay");
  XClassHint hint{const_cast<char*>("glimmet"), const_cast<char*>("glimmet")};
  XSetClassHint(d_, s.window, &hint);
  s.presenter = std::make_unique<Presenter>(d_, visual_, s.window, w, h);
  if (!s.presenter->ok()) {
    release(s);
    return fail("back buffer: cannot create it");
  }
  set_input_shape(s, true);
  XDefineCursor(d_, s.window, cursors_[static_cast<int>(cursor_)]);
  const Result<OverlayId> id = inner_.create_overlay(monitor, index);
  if (!id || *id != surfaces_.size()) {
    release(s);
    if (!id) return fail(id.error());
    return fail("overlay list out of step");
  }
  surfaces_.push_back(std::move(s));
  return id;
}

void X11Overlays::release(Surface& s) {
  s.presenter.reset();
  if (s.window != kNone) XDestroyWindow(d_, s.window);
  s = Surface{};
}

void X11Overlays::destroy_overlays() {
  for (Surface& s : surfaces_) release(s);
  surfaces_.clear();
  inner_.destroy_overlays();
}

void X11Overlays::set_shown(OverlayId id, bool shown) {
  inner_.set_shown(id, shown);
  Surface& s = surfaces_.at(id);
  if (s.shown == shown) return;
  s.shown = shown;
  if (shown) {
    s.exposed = true;
    XMapRaised(d_, s.window);
    present(id, clock_->now());
  } else {
    XUnmapWindow(d_, s.window);
  }
  XFlush(d_);
}

void X11Overlays::set_input_shape(Surface& s, bool click_through) {
  if (click_through) {
    // An empty input region: every click goes to the window below.
    XShapeCombineRectangles(d_, s.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    XRectangle all{0, 0, static_cast<unsigned short>(s.width),
                   static_cast<unsigned short>(s.height)};
    XShapeCombineRectangles(d_, s.window, ShapeInput, 0, 0, &all, 1, ShapeSet, Unsorted);
  }
}

void X11Overlays::set_click_through(OverlayId id, bool click_through) {
  inner_.set_click_through(id, click_through);
  Surface& s = surfaces_.at(id);
  if (s.click_through == click_through) return;
  s.click_through = click_through;
  set_input_shape(s, click_through);
  XFlush(d_);
}

void X11Overlays::raise_topmost(OverlayId id) {
  const Surface& s = surfaces_.at(id);
  if (s.shown && !on_top(s.window)) XRaiseWindow(d_, s.window);
}

bool X11Overlays::on_top(Window w) {
  // Raising a window that is on top already still reports it as configured, and a compositing
  // manager then repaints all of it: the whole screen, every few seconds.
  Window root = kNone, parent = kNone;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count)) return false;
  bool found = false, covered = false;
  for (unsigned i = 0; i < count && !covered; ++i) {  // bottom to top
    if (children[i] == w) {
      found = true;
    } else if (found && !owns(children[i])) {
      XWindowAttributes a{};
      covered = XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable;
    }
  }
  if (children) XFree(children);
  return found && !covered;
}

void X11Overlays::present(size_t id, double now) {
  Surface& s = surfaces_[id];
  const auto& tree = static_cast<const SoftCompositor&>(inner_.compositor(id));
  const auto start = std::chrono::steady_clock::now();
  s.presenter->present(tree, now, s.exposed);
  s.exposed = false;
  ++stats_.frames;
  stats_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats_.rectangles += s.presenter->last_rectangles();
  stats_.screen_share += static_cast<double>(s.presenter->last_damaged_pixels()) /
                         (static_cast<double>(s.width) * s.height);
}

void X11Overlays::exposed(Window w) {
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    if (surfaces_[i].window != w) continue;
    surfaces_[i].exposed = true;
    if (surfaces_[i].shown) present(i, clock_->now());
  }
  XFlush(d_);
}

bool X11Overlays::take_event(const XEvent& e) {
  for (Surface& s : surfaces_) {
    if (s.presenter && s.presenter->take_event(e)) return true;
  }
  return false;
}

void X11Overlays::commit() {
  inner_.commit();
  const double now = clock_->now();
  for (size_t i = 0; i < surfaces_.size(); ++i) {
    if (surfaces_[i].shown) present(i, now);
  }
  XFlush(d_);
}

void X11Overlays::set_cursor(CursorShape shape) {
  inner_.set_cursor(shape);
  if (shape == cursor_) return;
  cursor_ = shape;
  for (const Surface& s : surfaces_) XDefineCursor(d_, s.window, cursors_[static_cast<int>(shape)]);
  XFlush(d_);
}

void X11Overlays::capture_pointer(OverlayId id) {
  inner_.capture_pointer(id);
  XGrabPointer(d_, surfaces_.at(id).window, False, ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, kNone, cursors_[static_cast<int>(cursor_)],
               CurrentTime);
  XFlush(d_);
}

void X11Overlays::release_pointer() {
  inner_.release_pointer();
  XUngrabPointer(d_, CurrentTime);
  XFlush(d_);
}

bool X11Overlays::owns(Window w) const {
  for (const Surface& s : surfaces_) {
    if (s.window == w) return true;
  }
  return false;
}

}  // namespace glim::x11
