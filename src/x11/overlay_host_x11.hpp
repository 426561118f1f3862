// One override-redirect, 32-bit ARGB, always-on-top window per monitor. The layers are drawn
// by the Cairo canvas into the software compositor's images, exactly as in the preview; a
// commit recomposes what changed of each shown overlay and sends only that to its window (see
// Presenter). The windows
// take no input (an empty input shape) except while the App says the pointer is over
// something it can grab.
//
// Implements: OverlayHost (X11Overlays). Not implemented: nothing. Falls back: from MIT-SHM to
// XPutImage through the socket when the server cannot attach shared memory.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/ports.hpp"
#include "linux/overlay_host_soft.hpp"
#include "x11/x11_presenter.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

// What presenting cost since the last look (for the debug log's frame statistics).
struct PresentStats {
  uint32_t frames = 0;
  double seconds = 0.0;      // spent in the presenters (finding changes, composing, sending)
  uint64_t rectangles = 0;   // sent to the windows
  double screen_share = 0.0;  // summed over the frames: damaged pixels / overlay pixels
};

class X11Overlays final : public OverlayHost {
 public:
  X11Overlays(Display* display, Clock& clock);
  ~X11Overlays() override;
  X11Overlays(const X11Overlays&) = delete;
  X11Overlays& operator=(const X11Overlays&) = delete;

  // False when the screen has no 32-bit visual to draw transparent windows with.
  bool has_argb_visual() const { return visual_ != nullptr; }

  bool device_ok() override { return inner_.device_ok(); }
  Result<GfxKind> create_graphics() override;
  void release_graphics() override { inner_.release_graphics(); }
  BitmapHandle flake_atlas() override { return inner_.flake_atlas(); }

  Result<OverlayId> create_overlay(const MonitorInfo& monitor, size_t index) override;
  void destroy_overlays() override;
  Compositor& compositor(OverlayId id) override { return inner_.compositor(id); }
  void set_shown(OverlayId id, bool shown) override;
  void set_click_through(OverlayId id, bool click_through) override;
  void raise_topmost(OverlayId id) override;
  void commit() override;

  void set_cursor(CursorShape shape) override;
  void capture_pointer(OverlayId id) override;
  void release_pointer() override;

  // One of ours: its input goes to the App.
  bool owns(Window w) const;
  // The server lost the window's pixels (an Expose event): repaint them.
  void exposed(Window w);
  // An event for the presenters (the server has read a frame); false when it is not one.
  bool take_event(const XEvent& e);
  // What the diagnosis report names: each overlay and whether it presents through MIT-SHM.
  size_t overlay_count() const { return surfaces_.size(); }
  bool shared_memory(OverlayId id) const {
    const Surface& s = surfaces_.at(id);
    return s.presenter && s.presenter->shared_memory();
  }
  // The statistics since the last call, which starts them over.
  PresentStats take_stats() { return std::exchange(stats_, PresentStats{}); }

 private:
  struct Surface {
    Window window = kNone;
    std::unique_ptr<Presenter> presenter;
    int width = 0, height = 0;
    bool shown = false;
    bool click_through = true;
    bool exposed = true;  // the window's pixels must all be painted again
  };
  void present(size_t id, double now);
  void set_input_shape(Surface& s, bool click_through);
  bool on_top(Window w);  // no viewable window but ours above it
  void release(Surface& s);

  Display* d_;
  Clock* clock_;
  SoftOverlays inner_;
  Visual* visual_ = nullptr;
  Colormap colormap_ = kNone;
  std::vector<Surface> surfaces_;
  Cursor cursors_[3] = {kNone, kNone, kNone};
  CursorShape cursor_ = CursorShape::Normal;
  PresentStats stats_;
};

}  // namespace glim::x11
