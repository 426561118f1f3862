/*
 * Keeps each visual's pixels in its own Cairo image surface and composes the shown visuals onto a
 * target context. tree_ holds the visuals and their offsets, opacity, visibility and children, and
 * most setters simply forward to it. Only one visual can be drawn at a time: begin_draw clears
 * where that visual's last draw put ink, then opens a Cairo context and a CairoCanvas that records
 * new ink into the visual, and end_draw tears both down and reports the drawn surface to the tree.
 * compose paints each visual the tree reports as shown, at its offset, scale and opacity.
 */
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
    : bitmaps_(bitmaps), sprite_batch_(sprite_batch) {}

SoftCompositor::~SoftCompositor() {
  // Ends any open draw so the canvas and context are released rather than left dangling.
  if (drawing_) end_draw(drawing_visual_);
}

Result<VisualId> SoftCompositor::create_visual() { return tree_.create(); }

void SoftCompositor::release_visual(VisualId visual) {
  // Releasing the visual being drawn first ends its draw, so the open context never outlives its
  // surface.
  if (drawing_ && visual == drawing_visual_) end_draw(visual);
  tree_.release(visual);
}

Result<void> SoftCompositor::create_surface(VisualId visual, uint32_t width, uint32_t height) {
  Visual* v = tree_.find(visual);
  if (!v || width == 0 || height == 0) return invalid_arg();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return out_of_memory();
  }
  v->surface = CairoImage(s);
  // The old ink is dropped because a fresh surface holds no pixels to clear.
  v->ink.clear();
  tree_.surface_made(*v, width, height);
  return {};
}

void SoftCompositor::clear_ink(Visual& v) {
  // Only where the last draw put pixels: a new surface is clear already, and the flakes layer,
  // redrawn every frame, is mostly empty space.
  const int w = static_cast<int>(v.width), h = static_cast<int>(v.height);
  int64_t area = 0;
  for (const PixelBox& b : v.ink) {
    // Sums the box areas, counting negative sizes as zero. Overlapping boxes count twice, so the
    // sum can exceed the area actually inked.
    area += static_cast<int64_t>(std::max(0, b.x1 - b.x0)) * std::max(0, b.y1 - b.y0);
  }
  if (area == 0) return;
  unsigned char* pixels = cairo_image_surface_get_data(v.surface);
  const int stride = cairo_image_surface_get_stride(v.surface);
  // Once the summed area reaches the whole surface, a single memset of the full buffer, stride
  // padding included, replaces the per-box loop. For a 100 × 50 surface, boxes summing to 5000
  // pixels take this path.
  if (area >= static_cast<int64_t>(w) * h) {
    std::memset(pixels, 0, static_cast<size_t>(stride) * static_cast<size_t>(h));
  } else {
    for (const PixelBox& b : v.ink) {
      // Boxes are clipped to the surface, since recorded ink ignores clipping and can extend past
      // the edges.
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
  Visual* v = tree_.find(visual);
  // Fails when the visual is unknown, has no surface yet, or another draw is still open.
  if (!v || !v->surface || drawing_) return not_valid_state();
  clear_ink(*v);
  drawing_ = cairo_create(v->surface);
  drawing_visual_ = visual;
  canvas_ = std::make_unique<CairoCanvas>(drawing_, bitmaps_, sprite_batch_);
  // The ink is reset only after clear_ink has used it, so the next begin_draw clears exactly what
  // this draw paints.
  v->ink.clear();
  canvas_->record_ink(&v->ink);
  return DrawTarget{canvas_.get(), 0, 0};
}

void SoftCompositor::end_draw(VisualId visual) {
  if (!drawing_ || visual != drawing_visual_) return;
  // The canvas is reset first because it holds drawing_, which is destroyed on the next line.
  canvas_.reset();
  cairo_destroy(drawing_);
  drawing_ = nullptr;
  drawing_visual_ = kNoVisual;
  if (Visual* v = tree_.find(visual)) {
    cairo_surface_flush(v->surface);
    tree_.surface_drawn(*v);
  }
}

void SoftCompositor::set_offset(VisualId visual, int32_t x, int32_t y) {
  tree_.set_offset(visual, x, y);
}

void SoftCompositor::set_opacity(VisualId visual, double opacity) {
  tree_.set_opacity(visual, opacity);
}

void SoftCompositor::set_opacity_animation(VisualId visual, const OpacityCurve& curve) {
  tree_.set_opacity_animation(visual, curve);
}

void SoftCompositor::set_visible(VisualId visual, bool visible) {
  tree_.set_visible(visual, visible);
}

Result<void> SoftCompositor::set_children(VisualId parent, std::span<const VisualId> children) {
  // A false result from the tree becomes an invalid-argument failure.
  if (!tree_.set_children(parent, children)) return invalid_arg();
  return {};
}

void SoftCompositor::commit(double now) { tree_.commit(now); }

void SoftCompositor::compose(cairo_t* target, double now) const {
  tree_.for_each_shown(now, [&](VisualId, const Visual& v, double vx, double vy, double alpha) {
    cairo_save(target);
    cairo_translate(target, vx, vy);
    cairo_scale(target, v.scale, v.scale);
    cairo_set_source_surface(target, v.surface, 0.0, 0.0);
    // Nearest sampling is used at scale 1 and bilinear when the surface is scaled.
    cairo_pattern_set_filter(cairo_get_source(target),
                             v.scale == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(target, alpha);
    cairo_restore(target);
  });
}

}  // namespace glim
