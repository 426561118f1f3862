// The overlays of the Linux host: one software compositor per monitor, the sprite bitmaps,
// and the pointer state (click-through, cursor shape, capture) the host's input routing reads.
//
// Implements: OverlayHost (SoftOverlays). Not implemented: nothing. Falls back: none (software
// only).
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/ports/clock.hpp"
#include "app/ports/overlay_host.hpp"
#include "render/sprites.hpp"
#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"

namespace glim {

class SoftOverlays final : public OverlayHost {
 public:
  explicit SoftOverlays(Clock& clock) : clock_(&clock) {}

  bool device_ok() override { return device_; }
  Result<GfxKind> create_graphics() override;
  void release_graphics() override { device_ = false; }
  BitmapHandle flake_atlas() override { return sprites_.atlas; }

  Result<OverlayId> create_overlay(const MonitorInfo& monitor, size_t index) override;
  void destroy_overlays() override { windows_.clear(); }
  Compositor& compositor(OverlayId id) override { return *windows_.at(id).compositor; }
  void set_shown(OverlayId id, bool shown) override { windows_.at(id).shown = shown; }
  void set_click_through(OverlayId id, bool on) override { windows_.at(id).click_through = on; }
  void raise_topmost(OverlayId) override {}
  void commit() override;

  void set_cursor(CursorShape shape) override { cursor_ = shape; }
  void capture_pointer(OverlayId id) override { captured_ = id; }
  void release_pointer() override { captured_.reset(); }

  // Blends every shown overlay over `cr`, which holds the desktop with its top-left at
  // `origin` (physical pixels).
  void compose(cairo_t* cr, int32_t origin_x, int32_t origin_y, double now) const;
  // The pointer goes to an overlay, not to the windows below: it holds the capture, or it is
  // shown and not click-through where the pointer is.
  bool takes_pointer(int32_t x, int32_t y) const;
  CursorShape cursor() const { return cursor_; }
  uint64_t commits() const { return commits_; }
  size_t overlay_count() const { return windows_.size(); }
  // For the device-loss path: the next device check fails once.
  void lose_device() { device_ = false; }

 private:
  struct Window {
    MonitorInfo monitor;
    std::unique_ptr<SoftCompositor> compositor;
    bool shown = false;
    bool click_through = true;
  };
  Clock* clock_;
  CairoBitmapStore bitmaps_;
  SpriteBitmaps sprites_;
  bool sprites_made_ = false;
  bool device_ = false;
  std::vector<Window> windows_;
  uint64_t commits_ = 0;
  CursorShape cursor_ = CursorShape::Normal;
  std::optional<OverlayId> captured_;
};

}  // namespace glim
