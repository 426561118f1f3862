// The overlays: the graphics device and one window per monitor that got one, whether each shows
// and lets clicks through, the pointer's shape over them, and the frame drawn into each. What
// the world makes of the monitors (regions, docks, caps) stays with the App.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/desktop_scan.hpp"
#include "app/ports/desktop.hpp"
#include "app/ports/overlay_host.hpp"
#include "core/world.hpp"
#include "render/scene.hpp"

namespace glim {

// One overlay window per monitor that got one.
struct Overlay {
  MonitorInfo monitor;
  size_t index = 0;  // position in the monitor list
  OverlayId id = 0;
  bool shown = false;
  bool click_through = true;
  OverlayScene scene;
};

// What one frame over every shown overlay cost, and whether it could run at all.
struct OverlayDraw {
  bool device_lost = false;  // nothing drawn; the graphics are released, rebuild them
  double flake_seconds = 0.0;
  double surface_seconds = 0.0;
};

class OverlaySet {
 public:
  OverlaySet(OverlayHost& host, std::function<void(std::string_view)> log);

  // Drops every overlay, takes the new monitors (primary first) and their scale, makes the
  // device when there is none (or it was lost) and one hidden overlay per monitor. False when
  // no device can be had: then there are no overlays. Commits nothing.
  bool rebuild(std::vector<MonitorInfo> monitors);
  void destroy();
  // At the end: no overlays, no device.
  void release();
  void commit() { host_.commit(); }

  // Each overlay shows unless everything hides or its monitor is in `hidden`.
  void show(bool hide_all, const std::set<size_t>& hidden);
  void raise_shown();
  bool any_shown() const;

  // `base` with everything but the overlay's own part (monitor, index, scale, atlas) filled in.
  OverlayDraw draw(SceneFrame base);

  // A grab took a ball: the overlay that is not click-through (the one under the cursor) keeps
  // the pointer.
  void pointer_grabbed();
  void pointer_released();
  // Only the overlay under the cursor takes clicks, and only while there is something to grab
  // or a drag; the cursor shape follows.
  void follow_pointer(const World& world, std::optional<CursorPos> cursor);

  // The monitors in the world's units.
  std::vector<Region> regions() const;
  // True once after a rebuild changed the scale.
  bool take_scale_change();

  const std::vector<Overlay>& overlays() const { return overlays_; }
  bool empty() const { return overlays_.empty(); }
  const std::vector<MonitorInfo>& monitors() const { return monitors_; }
  double scale() const { return scale_; }
  GfxKind graphics_kind() const { return gfx_; }
  bool has_graphics() const { return gfx_ != GfxKind::None; }
  CursorShape cursor_state() const { return cursor_state_; }

 private:
  void log(std::string_view line) const;
  void set_cursor(CursorShape shape);

  OverlayHost& host_;
  std::function<void(std::string_view)> log_;
  GfxKind gfx_ = GfxKind::None;
  std::vector<MonitorInfo> monitors_;
  std::vector<Overlay> overlays_;
  double scale_ = 1.0;
  double last_scale_ = 1.0;
  CursorShape cursor_state_ = CursorShape::Normal;
};

}  // namespace glim
