/*
 * Keeps one software compositor per monitor window, with the window's position in the vector as
 * its OverlayId. `compose` clips and shifts each shown window into desktop coordinates. The sprite
 * bitmaps are made once and survive `release_graphics`, which only clears the device flag.
 */
#include "linux/overlay_host_soft.hpp"

#include <fmt/format.h>

namespace glim {

Result<GfxKind> SoftOverlays::create_graphics() {
  if (!sprites_made_) {
    Result<SpriteBitmaps> sprites = create_sprite_bitmaps(bitmaps_);
    if (!sprites) {
      const Error& e = sprites.error();
      // The failure text carries the error code as eight hex digits.
      return fail(fmt::format("sprites: 0x{:08x}", static_cast<uint32_t>(e.code)), e.code);
    }
    sprites_ = *sprites;
    sprites_made_ = true;
  }
  device_ = true;
  return GfxKind::Software;
}

Result<OverlayId> SoftOverlays::create_overlay(const MonitorInfo& monitor, size_t) {
  Window w;
  w.monitor = monitor;
  w.compositor = std::make_unique<SoftCompositor>(&bitmaps_);
  windows_.push_back(std::move(w));
  // Ids restart at 0 after `destroy_overlays` empties the vector.
  return windows_.size() - 1;
}

void SoftOverlays::commit() {
  const double now = clock_->now();
  for (Window& w : windows_) w.compositor->commit(now);
  ++commits_;
}

void SoftOverlays::compose(cairo_t* cr, int32_t origin_x, int32_t origin_y, double now) const {
  for (const Window& w : windows_) {
    if (!w.shown) continue;
    const PxRect& m = w.monitor.rect;
    cairo_save(cr);
    // Example: a monitor at left 1920 with desktop origin 0 is clipped and drawn from x 1920, so a
    // compositor can never paint outside its own monitor.
    cairo_rectangle(cr, m.l - origin_x, m.t - origin_y, m.r - m.l, m.b - m.t);
    cairo_clip(cr);
    cairo_translate(cr, m.l - origin_x, m.t - origin_y);
    w.compositor->compose(cr, now);
    cairo_restore(cr);
  }
}

bool SoftOverlays::takes_pointer(int32_t x, int32_t y) const {
  if (captured_) return true;
  for (const Window& w : windows_) {
    const PxRect& m = w.monitor.rect;
    // Edges are half-open: x equal to `m.r` belongs to the next monitor.
    if (w.shown && !w.click_through && m.l <= x && x < m.r && m.t <= y && y < m.b) return true;
  }
  return false;
}

}  // namespace glim
