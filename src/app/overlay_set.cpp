#include "app/overlay_set.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace glim {

OverlaySet::OverlaySet(OverlayHost& host, std::function<void(std::string_view)> log)
    : host_(host), log_(std::move(log)) {}

void OverlaySet::log(std::string_view line) const {
  if (log_) log_(line);
}

void OverlaySet::destroy() {
  for (Overlay& o : overlays_) release_overlay_scene(o.scene, host_.compositor(o.id));
  if (!overlays_.empty()) host_.destroy_overlays();
  overlays_.clear();
}

void OverlaySet::release() {
  destroy();
  host_.commit();
  host_.release_graphics();
  gfx_ = GfxKind::None;
}

bool OverlaySet::rebuild(std::vector<MonitorInfo> monitors) {
  monitors_ = std::move(monitors);
  sort_monitors(monitors_);
  scale_ = primary_scale(monitors_);
  destroy();

  if (gfx_ != GfxKind::None && !host_.device_ok()) {
    host_.release_graphics();
    gfx_ = GfxKind::None;
  }
  if (gfx_ == GfxKind::None) {
    const Result<GfxKind> created = host_.create_graphics();
    if (!created) {
      log(fmt::format("graphics init failed: {}", created.error().text));
      return false;
    }
    gfx_ = *created;
    log(fmt::format("gfx ok, warp={}", gfx_ == GfxKind::Software ? "true" : "false"));
  }

  for (size_t i = 0; i < monitors_.size(); ++i) {
    const Result<OverlayId> id = host_.create_overlay(monitors_[i], i);
    if (!id) {
      log(fmt::format("overlay {}: {}", i, id.error().text));
      continue;
    }
    Overlay o;
    o.monitor = monitors_[i];
    o.index = i;
    o.id = *id;
    overlays_.push_back(std::move(o));
  }
  return true;
}

std::vector<Region> OverlaySet::regions() const {
  std::vector<Region> regions;
  for (const MonitorInfo& m : monitors_) {
    regions.push_back({m.rect.l / scale_, m.rect.t / scale_, (m.rect.r - m.rect.l) / scale_,
                       (m.rect.b - m.rect.t) / scale_});
  }
  return regions;
}

bool OverlaySet::take_scale_change() {
  if (std::abs(scale_ - last_scale_) <= 0.000001) return false;
  last_scale_ = scale_;
  return true;
}

void OverlaySet::show(bool hide_all, const std::set<size_t>& hidden) {
  for (Overlay& o : overlays_) {
    const bool show = !hide_all && hidden.count(o.index) == 0;
    if (show != o.shown) {
      o.shown = show;
      host_.set_shown(o.id, show);
    }
  }
}

void OverlaySet::raise_shown() {
  for (const Overlay& o : overlays_) {
    if (o.shown) host_.raise_topmost(o.id);
  }
}

bool OverlaySet::any_shown() const {
  return std::any_of(overlays_.begin(), overlays_.end(), [](const Overlay& o) { return o.shown; });
}

OverlayDraw OverlaySet::draw(SceneFrame base) {
  OverlayDraw out;
  if (gfx_ == GfxKind::None) return out;
  if (!host_.device_ok()) {
    log("graphics device lost; rebuilding");
    host_.release_graphics();
    gfx_ = GfxKind::None;
    out.device_lost = true;
    return out;
  }
  bool presented = false;
  base.scale = scale_;
  for (Overlay& o : overlays_) {
    if (!o.shown) continue;
    SceneFrame frame = base;
    frame.monitor_left = o.monitor.rect.l;
    frame.monitor_top = o.monitor.rect.t;
    frame.monitor_width = o.monitor.rect.r - o.monitor.rect.l;
    frame.monitor_height = o.monitor.rect.b - o.monitor.rect.t;
    frame.overlay_index = o.index;
    frame.flake_atlas = host_.flake_atlas();
    const FrameReport r = draw_overlay(o.scene, host_.compositor(o.id), frame);
    out.flake_seconds += r.flake_seconds;
    out.surface_seconds += r.surface_seconds;
    if (!r.status.ok()) {
      log(fmt::format("overlay sync: 0x{:08x}", static_cast<uint32_t>(r.status.error().code)));
      continue;
    }
    presented = presented || r.presented;
  }
  if (presented) host_.commit();
  return out;
}

void OverlaySet::set_cursor(CursorShape shape) {
  cursor_state_ = shape;
  host_.set_cursor(shape);
}

void OverlaySet::pointer_grabbed() {
  for (const Overlay& o : overlays_) {
    if (!o.click_through) {
      host_.capture_pointer(o.id);
      break;
    }
  }
  set_cursor(CursorShape::SizeAll);
}

void OverlaySet::pointer_released() {
  host_.release_pointer();
  set_cursor(CursorShape::Hand);
}

void OverlaySet::follow_pointer(const World& world, std::optional<CursorPos> cursor) {
  const bool dragging = world.drag.has_value();
  const bool interactive = dragging || world.hover.has_value();
  const CursorPos c = cursor.value_or(CursorPos{});
  bool inside_any = false;
  for (Overlay& o : overlays_) {
    bool want = true;
    if (interactive) {
      const PxRect& m = o.monitor.rect;
      const bool inside = m.l <= c.x && c.x < m.r && m.t <= c.y && c.y < m.b;
      inside_any = inside_any || inside;
      want = !inside;
    }
    if (want != o.click_through) {
      o.click_through = want;
      host_.set_click_through(o.id, want);
    }
  }
  if ((inside_any && interactive) || dragging) {
    const CursorShape want = dragging ? CursorShape::SizeAll : CursorShape::Hand;
    if (want != cursor_state_) set_cursor(want);
  } else if (cursor_state_ != CursorShape::Normal) {
    // Click-through again: the window below sets its own cursor.
    set_cursor(CursorShape::Normal);
  }
}

}  // namespace glim
