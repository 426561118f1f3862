#include "linux/compositor_soft.hpp"

#include <algorithm>
#include <cstring>

namespace glim {
namespace {

// The HRESULTs DirectComposition gives for the same faults.
Failure out_of_memory() { return fail("out of memory", static_cast<int32_t>(0x8007000E)); }
Failure invalid_arg() { return fail("invalid argument", static_cast<int32_t>(0x80070057)); }
Failure not_valid_state() { return fail("not in a valid state", static_cast<int32_t>(0x8007139F)); }

}  // namespace

SoftCompositor::SoftCompositor(const CairoBitmapStore* bitmaps, bool sprite_batch)
    : bitmaps_(bitmaps), sprite_batch_(sprite_batch) {
  for (VisualId id : {kCaps, kDock, kObjects, kFlakes}) visuals_[id] = Visual{};
  visuals_[kFlakes].scale = 2.0;
}

SoftCompositor::~SoftCompositor() {
  if (drawing_) end_draw(drawing_visual_);
  for (auto& [id, v] : visuals_) {
    if (v.surface) cairo_surface_destroy(v.surface);
  }
}

Result<VisualId> SoftCompositor::create_visual() {
  const VisualId id = next_id_++;
  visuals_[id] = Visual{};
  return id;
}

void SoftCompositor::release_visual(VisualId visual) {
  if (visual <= kFlakes) return;  // the fixed layers live as long as the overlay
  auto it = visuals_.find(visual);
  if (it == visuals_.end()) return;
  if (it->second.surface) cairo_surface_destroy(it->second.surface);
  visuals_.erase(it);
  for (auto& [id, v] : visuals_) std::erase(v.children, visual);
}

Result<void> SoftCompositor::create_surface(VisualId visual, uint32_t width, uint32_t height) {
  auto it = visuals_.find(visual);
  if (it == visuals_.end() || width == 0 || height == 0) return invalid_arg();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return out_of_memory();
  }
  if (it->second.surface) cairo_surface_destroy(it->second.surface);
  it->second.surface = s;
  it->second.width = width;
  it->second.height = height;
  it->second.made_at = ++it->second.generation;
  it->second.ink.clear();
  return {};
}

void SoftCompositor::clear_ink(Visual& v) {
  // Only where the last draw put pixels: a new surface is clear already, and the flakes layer,
  // redrawn every frame, is mostly empty space.
  const int w = static_cast<int>(v.width), h = static_cast<int>(v.height);
  int64_t area = 0;
  for (const PixelBox& b : v.ink) {
    area += static_cast<int64_t>(std::max(0, b.x1 - b.x0)) * std::max(0, b.y1 - b.y0);
  }
  if (area == 0) return;
  unsigned char* pixels = cairo_image_surface_get_data(v.surface);
  const int stride = cairo_image_surface_get_stride(v.surface);
  if (area >= static_cast<int64_t>(w) * h) {
    std::memset(pixels, 0, static_cast<size_t>(stride) * static_cast<size_t>(h));
  } else {
    for (const PixelBox& b : v.ink) {
      const int x0 = std::max(b.x0, 0), x1 = std::min(b.x1, w);
      if (x0 >= x1) continue;
      for (int y = std::max(b.y0, 0); y < std::min(b.y1, h); ++y) {
        std::memset(pixels + static_cast<ptrdiff_t>(y) * stride + x0 * 4, 0,
                    static_cast<size_t>(x1 - x0) * 4);
      }
    }
  }
  cairo_surface_mark_dirty(v.surface);
}

Result<DrawTarget> SoftCompositor::begin_draw(VisualId visual) {
  auto it = visuals_.find(visual);
  if (it == visuals_.end() || !it->second.surface || drawing_) return not_valid_state();
  clear_ink(it->second);
  drawing_ = cairo_create(it->second.surface);
  drawing_visual_ = visual;
  canvas_ = std::make_unique<CairoCanvas>(drawing_, bitmaps_, sprite_batch_);
  it->second.ink.clear();
  canvas_->record_ink(&it->second.ink);
  return DrawTarget{canvas_.get(), 0, 0};
}

void SoftCompositor::end_draw(VisualId visual) {
  if (!drawing_ || visual != drawing_visual_) return;
  canvas_.reset();
  cairo_destroy(drawing_);
  drawing_ = nullptr;
  drawing_visual_ = kNoVisual;
  if (auto it = visuals_.find(visual); it != visuals_.end()) {
    cairo_surface_flush(it->second.surface);
    ++it->second.generation;
  }
}

void SoftCompositor::set_offset(VisualId visual, int32_t x, int32_t y) {
  if (auto it = visuals_.find(visual); it != visuals_.end()) {
    it->second.offset_x = x;
    it->second.offset_y = y;
  }
}

void SoftCompositor::set_opacity(VisualId visual, double opacity) {
  if (auto it = visuals_.find(visual); it != visuals_.end()) {
    it->second.opacity = opacity;
    it->second.animation.reset();
  }
}

void SoftCompositor::set_opacity_animation(VisualId visual, const OpacityCurve& curve) {
  if (auto it = visuals_.find(visual); it != visuals_.end()) {
    it->second.animation = curve;
    it->second.animation_pending = true;
  }
}

void SoftCompositor::set_visible(VisualId visual, bool visible) {
  if (auto it = visuals_.find(visual); it != visuals_.end()) it->second.visible = visible;
}

Result<void> SoftCompositor::set_children(VisualId parent, std::span<const VisualId> children) {
  auto it = visuals_.find(parent);
  if (it == visuals_.end()) return invalid_arg();
  it->second.children.assign(children.begin(), children.end());
  return {};
}

void SoftCompositor::commit(double now) {
  for (auto& [id, v] : visuals_) {
    if (v.animation_pending) {
      v.animation_pending = false;
      v.animation_start = now;
    }
  }
}

void SoftCompositor::compose_visual(cairo_t* target, VisualId id, double x, double y,
                                    double opacity, double now) const {
  auto it = visuals_.find(id);
  if (it == visuals_.end() || !it->second.visible) return;
  const Visual& v = it->second;
  const double own = v.animation ? v.animation->value_at(now - v.animation_start) : v.opacity;
  const double alpha = opacity * std::clamp(own, 0.0, 1.0);
  const double vx = x + v.offset_x, vy = y + v.offset_y;
  if (v.surface && alpha > 0.0) {
    cairo_save(target);
    cairo_translate(target, vx, vy);
    cairo_scale(target, v.scale, v.scale);
    cairo_set_source_surface(target, v.surface, 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(target),
                             v.scale == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(target, alpha);
    cairo_restore(target);
  }
  for (VisualId child : v.children) compose_visual(target, child, vx, vy, alpha, now);
}

void SoftCompositor::compose(cairo_t* target, double now) const {
  for (VisualId id : {kCaps, kDock, kObjects, kFlakes}) compose_visual(target, id, 0, 0, 1.0, now);
}

const SoftCompositor::Visual* SoftCompositor::visual(VisualId id) const {
  auto it = visuals_.find(id);
  return it == visuals_.end() ? nullptr : &it->second;
}

}  // namespace glim
