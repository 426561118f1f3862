/*
 * Draws the canvas calls with Cairo on a context the caller owns, turning each brush into a Cairo
 * pattern and each shape into a Cairo path that fill_current or stroke_current then consumes. The
 * transform and antialias mode live in the canvas, and apply_state copies them into the context
 * after each change and after each restore, which would otherwise bring back older values. Clips
 * and layers each push a Cairo save plus a tag on stack_, and a pop only undoes the kind of push
 * on top. While ink_ is set, each draw that may touch pixels appends the device-pixel box it
 * covers. Sprite batches are written through pixman straight into the target's pixels where the
 * transform and target allow it, and otherwise go through draw_bitmap one sprite at a time.
 */
#include "linux/canvas_cairo.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <pixman.h>

namespace glim {
namespace {

// The HRESULTs Direct2D gives for the same faults.
Failure out_of_memory() { return fail("out of memory", static_cast<int32_t>(0x8007000E)); }
Failure invalid_arg() { return fail("invalid argument", static_cast<int32_t>(0x80070057)); }

// Cairo takes xx, yx, xy, yy, x0, y0, so this maps x' = m11·x + m21·y + dx and y' = m12·x + m22·y
// + dy.
cairo_matrix_t to_cairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

// Returns a new pattern that the caller must destroy. A solid brush returns at once; both gradient
// kinds share the stop loop and the pad extend below.
cairo_pattern_t* make_pattern(const Brush& brush) {
  cairo_pattern_t* p = nullptr;
  if (const auto* solid = std::get_if<SolidBrush>(&brush)) {
    const Color& c = solid->color;
    return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  }
  const GradientStops* stops = nullptr;
  if (const auto* lin = std::get_if<LinearGradientBrush>(&brush)) {
    p = cairo_pattern_create_linear(lin->start.x, lin->start.y, lin->end.x, lin->end.y);
    stops = &lin->stops;
  } else {
    const auto& rad = std::get<RadialGradientBrush>(brush);
    // Radii at or below zero are raised to 1e-9 so that the 1/r scale below stays finite.
    const double rx = std::max(rad.radius_x, 1e-9), ry = std::max(rad.radius_y, 1e-9);
    // In a space where the ellipse is the unit circle: origin at the offset, radius 1.
    p = cairo_pattern_create_radial(rad.origin_offset.x / rx, rad.origin_offset.y / ry, 0.0, 0.0,
                                    0.0, 1.0);
    cairo_matrix_t m;
    // A pattern matrix maps user space to pattern space: first subtract the centre, then divide by
    // the radii. With centre (10, 20) and radius_x 4, the user point (14, 20) becomes (4, 0) and
    // then (1, 0), which lies on the unit circle.
    cairo_matrix_init_scale(&m, 1.0 / rx, 1.0 / ry);
    cairo_matrix_translate(&m, -rad.center.x, -rad.center.y);
    cairo_pattern_set_matrix(p, &m);
    stops = &rad.stops;
  }
  for (const GradientStop& s : stops->view()) {
    cairo_pattern_add_color_stop_rgba(p, s.position, s.color.r, s.color.g, s.color.b, s.color.a);
  }
  // Pad extend makes points past the last stop keep that stop's colour instead of going
  // transparent.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return p;
}

}  // namespace

// Destroying the store frees every surface, so handles from it are no longer usable afterwards.
CairoBitmapStore::~CairoBitmapStore() {
  for (cairo_surface_t* s : surfaces_) cairo_surface_destroy(s);
}

Result<BitmapHandle> CairoBitmapStore::create_bitmap(uint32_t width, uint32_t height,
                                                     uint32_t pitch,
                                                     std::span<const uint8_t> pixels) {
  // Rejects empty sizes, a pitch narrower than one row of 4-byte pixels, and a buffer shorter than
  // pitch × height. For example, a width of 10 needs a pitch of at least 40, and 3 rows at pitch
  // 48 need 144 bytes.
  if (width == 0 || height == 0 || pitch < width * 4 || pixels.size() < size_t{pitch} * height) {
    return invalid_arg();
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                  static_cast<int>(height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return out_of_memory();
  }
  // Cairo requires a flush before its pixel memory is written directly and mark_dirty afterwards;
  // without the second call, Cairo may keep using stale cached data.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // The copy goes row by row because Cairo picks its own stride, which can differ from pitch; only
  // width × 4 bytes of each row are copied, so the pitch padding is dropped.
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(data + static_cast<size_t>(y) * stride, pixels.data() + size_t{y} * pitch,
                size_t{width} * 4);
  }
  cairo_surface_mark_dirty(s);
  surfaces_.push_back(s);
  // The id is the 1-based index into surfaces_, which leaves 0 meaning no bitmap. Nothing here
  // removes a surface, so an id stays valid for the life of the store.
  return BitmapHandle{static_cast<uint32_t>(surfaces_.size()), width, height};
}

cairo_surface_t* CairoBitmapStore::surface(BitmapHandle handle) const {
  // An unknown id gives null, which draw_bitmap treats as nothing to draw and draw_sprite_batch
  // treats as no direct path.
  if (handle.id == 0 || handle.id > surfaces_.size()) return nullptr;
  return surfaces_[handle.id - 1];
}

CairoCanvas::CairoCanvas(cairo_t* cr, const CairoBitmapStore* bitmaps, bool sprite_batch,
                         CairoEdges edges)
    : cr_(cr), bitmaps_(bitmaps), sprite_batch_(sprite_batch), edges_(edges) {
  // Puts the starting transform_ and antialias_ into the context, so the context matches the
  // canvas fields before the first call.
  apply_state();
}

void CairoCanvas::apply_state() {
  const cairo_matrix_t m = to_cairo(transform_);
  cairo_set_matrix(cr_, &m);
  // CairoEdges::Aliased overrides whatever mode the drawing calls ask for.
  const bool aliased = antialias_ == AntialiasMode::Aliased || edges_ == CairoEdges::Aliased;
  cairo_set_antialias(cr_, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
}

void CairoCanvas::set_transform(const Matrix& m) {
  transform_ = m;
  apply_state();
}

void CairoCanvas::set_antialias_mode(AntialiasMode mode) {
  antialias_ = mode;
  apply_state();
}

void CairoCanvas::push_axis_aligned_clip(const RectF& clip, AntialiasMode mode) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  // The clip uses its own antialias mode; apply_state afterwards brings back the canvas mode for
  // later drawing. The rectangle is in user space under the current transform.
  cairo_set_antialias(
      cr_, mode == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
  cairo_rectangle(cr_, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  cairo_clip(cr_);
  apply_state();
  stack_.push_back(Pushed::Clip);
}

// Cairo keeps transform and antialiasing in the state that save/restore unwinds;
// Direct2D does not, so both are put back after every pop.
void CairoCanvas::pop_axis_aligned_clip() {
  // A pop with nothing pushed, or with a layer on top, is ignored so that Cairo saves and restores
  // stay paired.
  if (stack_.empty() || stack_.back() != Pushed::Clip) return;
  stack_.pop_back();
  cairo_restore(cr_);
  apply_state();
}

void CairoCanvas::push_layer(const RectF& content_bounds, double opacity) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, content_bounds.left, content_bounds.top,
                  content_bounds.right - content_bounds.left,
                  content_bounds.bottom - content_bounds.top);
  cairo_clip(cr_);
  cairo_push_group(cr_);
  // The opacity is clamped to [0, 1] (1.5 becomes 1) and kept until pop_layer, because the group
  // is only blended when it is popped.
  layer_opacity_.push_back(std::clamp(opacity, 0.0, 1.0));
  apply_state();
  stack_.push_back(Pushed::Layer);
}

void CairoCanvas::pop_layer() {
  if (stack_.empty() || stack_.back() != Pushed::Layer) return;
  stack_.pop_back();
  const double opacity = layer_opacity_.back();
  layer_opacity_.pop_back();
  // The group is popped and painted while push_layer's clip is still active; only then is that
  // save restored.
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
  apply_state();
}

void CairoCanvas::set_source(const Brush& brush) {
  cairo_pattern_t* p = make_pattern(brush);
  cairo_set_source(cr_, p);
  // cairo_set_source takes its own reference, so dropping this one here leaves the pattern alive
  // in the context.
  cairo_pattern_destroy(p);
}

void CairoCanvas::note_ink(double x0, double y0, double x1, double y1) {
  // Empty or inverted extents record nothing; Cairo reports an empty path as all zeros.
  if (!(x0 < x1 && y0 < y1)) return;
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  // All four corners are mapped, because under rotation or shear any corner can become the extreme
  // one on the device.
  for (int i = 0; i < 4; ++i) cairo_user_to_device(cr_, &xs[i], &ys[i]);
  const auto [left, right] = std::minmax_element(xs, xs + 4);
  const auto [top, bottom] = std::minmax_element(ys, ys + 4);
  // Antialiasing and filtering touch every pixel that a fractional edge crosses.
  ink_->push_back(PixelBox{static_cast<int>(std::floor(*left)), static_cast<int>(std::floor(*top)),
                           static_cast<int>(std::ceil(*right)),
                           static_cast<int>(std::ceil(*bottom))});
}

void CairoCanvas::fill_current(const Brush& brush) {
  if (ink_) {
    double x0, y0, x1, y1;
    // The extents are read before cairo_fill, which consumes the path.
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    note_ink(x0, y0, x1, y1);
  }
  set_source(brush);
  // Every fill uses even-odd, so overlapping sub-figures of one path cancel out.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr_);
}

void CairoCanvas::stroke_current(const Brush& brush, double width, LineCap cap) {
  set_source(brush);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  // The extents are taken after width, cap and join are set, because the stroke's reach depends on
  // all three.
  if (ink_) {
    double x0, y0, x1, y1;
    cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    note_ink(x0, y0, x1, y1);
  }
  cairo_stroke(cr_);
}

void CairoCanvas::ellipse_path(const Ellipse& e) {
  cairo_new_path(cr_);
  // A non-positive radius leaves an empty path, so the following fill or stroke draws nothing and
  // note_ink skips it.
  if (e.radius_x <= 0.0 || e.radius_y <= 0.0) return;
  // The scale lives only inside this save so that the unit arc becomes the ellipse, while the
  // stroke that follows the restore keeps an unscaled line width.
  cairo_save(cr_);
  cairo_translate(cr_, e.center.x, e.center.y);
  cairo_scale(cr_, e.radius_x, e.radius_y);
  cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  cairo_close_path(cr_);
  cairo_restore(cr_);
}

void CairoCanvas::rounded_rect_path(const RoundedRect& r) {
  cairo_new_path(cr_);
  const RectF& b = r.rect;
  const double w = b.right - b.left, h = b.bottom - b.top;
  // Each radius is clamped to half the side length, using abs so inverted rectangles work too. A
  // 10 × 4 rectangle with radius 3 gets rx 3 and ry 2.
  const double rx = std::clamp(r.radius_x, 0.0, std::abs(w) / 2.0);
  const double ry = std::clamp(r.radius_y, 0.0, std::abs(h) / 2.0);
  if (rx <= 0.0 || ry <= 0.0) {
    cairo_rectangle(cr_, b.left, b.top, w, h);
    return;
  }
  const double pi = std::numbers::pi;
  struct Corner {
    double cx, cy, a0;
  };
  // The corners run clockwise from top right, each with the start angle of its quarter arc.
  // cairo_arc joins each arc to the previous one's end with a straight edge, and close_path adds
  // the final top edge.
  const Corner corners[4] = {{b.right - rx, b.top + ry, -pi / 2.0},
                             {b.right - rx, b.bottom - ry, 0.0},
                             {b.left + rx, b.bottom - ry, pi / 2.0},
                             {b.left + rx, b.top + ry, pi}};
  for (const Corner& c : corners) {
    cairo_save(cr_);
    cairo_translate(cr_, c.cx, c.cy);
    cairo_scale(cr_, rx, ry);
    cairo_arc(cr_, 0.0, 0.0, 1.0, c.a0, c.a0 + pi / 2.0);
    cairo_restore(cr_);
  }
  cairo_close_path(cr_);
}

void CairoCanvas::geometry_path(const PathGeometry& path, bool filled_only) {
  cairo_new_path(cr_);
  bool skip = false;
  Point current;
  // current is tracked even inside skipped figures, so a quadratic always converts from its true
  // start point.
  for (const PathGeometry::Command& c : path.commands()) {
    switch (c.op) {
      case PathGeometry::Op::Begin:
        // When filling, hollow figures are left out entirely; strokes keep them.
        skip = filled_only && c.flag == static_cast<uint8_t>(FigureBegin::Hollow);
        if (!skip) cairo_move_to(cr_, c.p[0].x, c.p[0].y);
        current = c.p[0];
        break;
      case PathGeometry::Op::Line:
        if (!skip) cairo_line_to(cr_, c.p[0].x, c.p[0].y);
        current = c.p[0];
        break;
      case PathGeometry::Op::Quadratic: {
        // The same curve as a cubic: control points two thirds of the way to the quad's.
        const Point q = c.p[0], e = c.p[1];
        // Worked example: start (0, 0), control (3, 3) and end (6, 0) give c1 = (2, 2) and c2 =
        // (4, 2).
        const Point c1{current.x + 2.0 / 3.0 * (q.x - current.x),
                       current.y + 2.0 / 3.0 * (q.y - current.y)};
        const Point c2{e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y)};
        if (!skip) cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
        current = e;
        break;
      }
      case PathGeometry::Op::Cubic:
        if (!skip) cairo_curve_to(cr_, c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y);
        current = c.p[2];
        break;
      case PathGeometry::Op::End:
        // Open figures stay open. cairo_fill closes them implicitly; cairo_stroke does not draw
        // the closing edge.
        if (!skip && c.flag == static_cast<uint8_t>(FigureEnd::Closed)) cairo_close_path(cr_);
        break;
    }
  }
}

void CairoCanvas::fill_rectangle(const RectF& r, const Brush& brush) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
  fill_current(brush);
}

void CairoCanvas::fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) {
  rounded_rect_path(r);
  fill_current(brush);
}

void CairoCanvas::fill_ellipse(const Ellipse& e, const Brush& brush) {
  ellipse_path(e);
  fill_current(brush);
}

void CairoCanvas::draw_ellipse(const Ellipse& e, const Brush& brush, double width) {
  ellipse_path(e);
  stroke_current(brush, width, LineCap::Flat);
}

void CairoCanvas::draw_line(Point from, Point to, const Brush& brush, double width, LineCap cap) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  stroke_current(brush, width, cap);
}

Result<void> CairoCanvas::fill_geometry(const PathGeometry& path, const Brush& brush) {
  geometry_path(path, true);
  fill_current(brush);
  return {};
}

Result<void> CairoCanvas::draw_geometry(const PathGeometry& path, const Brush& brush, double width,
                                        LineCap cap) {
  geometry_path(path, false);
  stroke_current(brush, width, cap);
  return {};
}

void CairoCanvas::draw_bitmap(BitmapHandle bitmap, const RectF& destination, double opacity,
                              Interpolation mode, const RectF& source) {
  cairo_surface_t* s = bitmaps_ ? bitmaps_->surface(bitmap) : nullptr;
  const double sw = source.right - source.left, sh = source.bottom - source.top;
  const double dw = destination.right - destination.left;
  const double dh = destination.bottom - destination.top;
  // An empty source or destination returns before any ink is recorded.
  if (!s || sw <= 0.0 || sh <= 0.0 || dw <= 0.0 || dh <= 0.0) return;
  if (ink_) note_ink(destination.left, destination.top, destination.right, destination.bottom);
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, destination.left, destination.top, dw, dh);
  cairo_clip(cr_);
  // Maps the source rectangle onto the destination. With source x from 10 to 20 and destination x
  // from 100 to 120, the scale is 2, and atlas x 10 lands on 100 while atlas x 20 lands on 120.
  cairo_translate(cr_, destination.left, destination.top);
  cairo_scale(cr_, dw / sw, dh / sh);
  cairo_set_source_surface(cr_, s, -source.left, -source.top);
  cairo_pattern_set_filter(cairo_get_source(cr_), mode == Interpolation::Linear
                                                      ? CAIRO_FILTER_BILINEAR
                                                      : CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0, 1.0));
  cairo_restore(cr_);
}

// The returned pixman image wraps the target's memory; the caller must unref it and mark the
// surface dirty once done.
pixman_image_t* CairoCanvas::direct_target() {
  // Straight into the pixels only where Cairo would do nothing more than pixman does: an
  // ARGB32 image with no clip, group or device offset in the way.
  cairo_surface_t* t = cairo_get_target(cr_);
  if (!stack_.empty() || cairo_surface_get_type(t) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(t) != CAIRO_FORMAT_ARGB32) {
    return nullptr;
  }
  double ox = 0.0, oy = 0.0;
  cairo_surface_get_device_offset(t, &ox, &oy);
  const int w = cairo_image_surface_get_width(t), h = cairo_image_surface_get_height(t);
  double x0, y0, x1, y1;
  cairo_save(cr_);
  // The clip extents are read under the identity matrix so they come out in device pixels; the
  // save and restore keep transform_'s matrix in place.
  cairo_identity_matrix(cr_);
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  cairo_restore(cr_);
  if (ox != 0.0 || oy != 0.0 || x0 > 0.0 || y0 > 0.0 || x1 < w || y1 < h) return nullptr;
  // Flushing makes Cairo finish any pending drawing before pixman writes to the same memory.
  cairo_surface_flush(t);
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                  reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(t)),
                                  cairo_image_surface_get_stride(t));
}

namespace {

// Cairo's 24.8 fixed point, rounded to the nearest as Cairo does.
int64_t to_fixed(double v) { return std::llrint(v * 256.0); }
// The pixel edge an aliased clip puts at a fixed-point coordinate: the nearest, halves down.
int clip_edge(int64_t f) { return static_cast<int>((f + 127) >> 8); }

}  // namespace

bool CairoCanvas::blit_sprite(pixman_image_t* target, pixman_image_t* atlas, const Sprite& sp,
                              const Matrix& m, Interpolation mode) {
  // Only positive scales plus translation qualify; a NaN scale fails the > 0 tests too. Returning
  // false sends the sprite to the Cairo fallback.
  if (m.m12 != 0.0 || m.m21 != 0.0 || !(m.m11 > 0.0) || !(m.m22 > 0.0)) return false;
  const RectF& d = sp.destination;
  const double sl = sp.source.left, st = sp.source.top;
  const double sw = sp.source.right - sl, sh = sp.source.bottom - st;
  const double dw = d.right - d.left, dh = d.bottom - d.top;
  // Degenerate rectangles return true, meaning handled with nothing drawn, so they are not redrawn
  // through the fallback.
  if (sw <= 0.0 || sh <= 0.0 || dw <= 0.0 || dh <= 0.0) return true;
  const double left = d.left * m.m11 + m.dx, top = d.top * m.m22 + m.dy;
  if (ink_) {
    ink_->push_back(PixelBox{static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                             static_cast<int>(std::ceil(d.right * m.m11 + m.dx)),
                             static_cast<int>(std::ceil(d.bottom * m.m22 + m.dy))});
  }
  // The same pixels as the clip-and-paint of draw_bitmap: the aliased clip of the destination
  // (Cairo adds the rectangle's size to its corner in fixed point), painted with the sprite's
  // cell scaled onto it and a solid mask of the opacity.
  const double opacity = std::clamp(sp.color.a, 0.0, 1.0);
  // An opacity at or below 255/65535 draws nothing, but its ink box is still recorded.
  if (opacity <= 255.0 / 65535.0) return true;
  const int64_t fx = to_fixed(left), fy = to_fixed(top);
  const int x0 = std::max(clip_edge(fx), 0), y0 = std::max(clip_edge(fy), 0);
  // Worked example: left 10.3 gives fx 2637 and a clip edge at (2637 + 127) >> 8 = 10. Adding a
  // width of 5.4 (1382 in fixed point) puts the right edge at 16, so columns 10 to 15 are drawn.
  // Both edges are clamped to the target.
  const int x1 = std::min(clip_edge(fx + to_fixed(dw * m.m11)), pixman_image_get_width(target));
  const int y1 = std::min(clip_edge(fy + to_fixed(dh * m.m22)), pixman_image_get_height(target));
  if (x0 >= x1 || y0 >= y1) return true;
  // Device pixel centre (x, y) shows the atlas at (sl + (x - left) * sw / (dw m11), ...).
  const double kx = sw / (dw * m.m11), ky = sh / (dh * m.m22);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(kx);
  // The pixman transform maps destination pixels to the atlas: atlas x = kx·X + (sl − left·kx),
  // which equals sl + (X − left)·kx.
  t.matrix[0][2] = pixman_double_to_fixed(sl - left * kx);
  t.matrix[1][1] = pixman_double_to_fixed(ky);
  t.matrix[1][2] = pixman_double_to_fixed(st - top * ky);
  // The transform and filter are set on the atlas image that the whole batch shares, so each
  // sprite must set them again before it composites.
  pixman_image_set_transform(atlas, &t);
  pixman_image_set_filter(
      atlas, mode == Interpolation::Linear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
      nullptr, 0);
  pixman_image_t* mask = nullptr;
  // A mask is only needed below 65280/65535; above that the sprite composites unmasked. An opacity
  // of 0.5 gives a mask alpha of 32768.
  if (opacity < 65280.0 / 65535.0) {
    const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(opacity * 65535.0 + 0.5)};
    mask = pixman_image_create_solid_fill(&c);
  }
  // The source and destination origins are both (x0, y0), because the atlas transform already
  // works in destination pixel coordinates.
  pixman_image_composite32(PIXMAN_OP_OVER, atlas, mask, target, x0, y0, 0, 0, x0, y0, x1 - x0,
                           y1 - y0);
  if (mask) pixman_image_unref(mask);
  return true;
}

void CairoCanvas::draw_sprite_batch(BitmapHandle atlas, std::span<const Sprite> sprites,
                                    Interpolation mode) {
  // Sprites that are only scaled and moved go straight to pixman: Cairo's clip and paint per
  // sprite costs many times the few pixels a flake covers.
  cairo_surface_t* s = bitmaps_ ? bitmaps_->surface(atlas) : nullptr;
  const bool aliased = antialias_ == AntialiasMode::Aliased || edges_ == CairoEdges::Aliased;
  // The direct path reproduces only aliased clip edges, so it is used only when edges are aliased
  // and direct_target finds a plain full-surface target.
  pixman_image_t* target = s && aliased ? direct_target() : nullptr;
  // Wraps the atlas pixels in place for pixman, without copying them.
  pixman_image_t* source =
      target ? pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(s),
                                        cairo_image_surface_get_height(s),
                                        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)),
                                        cairo_image_surface_get_stride(s))
             : nullptr;
  const Matrix base = transform_;
  for (const Sprite& sp : sprites) {
    // The sprite's own transform applies first, then the canvas transform.
    const Matrix m = sp.transform * base;
    if (source && blit_sprite(target, source, sp, m, mode)) continue;
    set_transform(m);
    const RectF src{static_cast<double>(sp.source.left), static_cast<double>(sp.source.top),
                    static_cast<double>(sp.source.right), static_cast<double>(sp.source.bottom)};
    // On the fallback path, the sprite colour's alpha serves as the bitmap's opacity.
    draw_bitmap(atlas, sp.destination, sp.color.a, mode, src);
  }
  set_transform(base);
  if (source) pixman_image_unref(source);
  // Only the direct path created target. Marking the surface dirty tells Cairo that its pixels
  // changed behind its back.
  if (target) {
    pixman_image_unref(target);
    cairo_surface_mark_dirty(cairo_get_target(cr_));
  }
}

}  // namespace glim
