// Cairo implementation of the drawing port, for the Linux host and picture tests.
// Implements every `Canvas` call; the sprite batch is emulated by drawing each sprite
// (sprite colours are taken as opacity, which is all the renderer uses them for), straight
// with pixman where Cairo's clip and paint would give the same pixels.
//
// Implements: Canvas (CairoCanvas), BitmapFactory (CairoBitmapStore). Not implemented: nothing.
// Falls back: none (software only).
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/canvas.hpp"

namespace glim {

// Premultiplied ARGB32 image surfaces (BGRA bytes on little-endian machines).
class CairoBitmapStore final : public BitmapFactory {
 public:
  CairoBitmapStore() = default;
  CairoBitmapStore(const CairoBitmapStore&) = delete;
  CairoBitmapStore& operator=(const CairoBitmapStore&) = delete;
  ~CairoBitmapStore() override;

  Result<BitmapHandle> create_bitmap(uint32_t width, uint32_t height, uint32_t pitch,
                                     std::span<const uint8_t> pixels) override;
  cairo_surface_t* surface(BitmapHandle handle) const;

 private:
  std::vector<cairo_surface_t*> surfaces_;
};

// A box of whole device pixels: columns x0 to x1 - 1, rows y0 to y1 - 1.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

// Edges as the drawing calls ask for them, or all aliased (to compare with a device that
// cannot antialias).
enum class CairoEdges : uint8_t { AsAsked, Aliased };

class CairoCanvas final : public Canvas {
 public:
  // Draws on `cr` (not owned); bitmaps come from `bitmaps` (may be null when none are drawn).
  CairoCanvas(cairo_t* cr, const CairoBitmapStore* bitmaps, bool sprite_batch = true,
              CairoEdges edges = CairoEdges::AsAsked);

  void set_transform(const Matrix& m) override;
  Matrix transform() const override { return transform_; }
  void set_antialias_mode(AntialiasMode mode) override;
  AntialiasMode antialias_mode() const override { return antialias_; }

  void push_axis_aligned_clip(const RectF& clip, AntialiasMode mode) override;
  void pop_axis_aligned_clip() override;
  void push_layer(const RectF& content_bounds, double opacity) override;
  void pop_layer() override;

  void fill_rectangle(const RectF& r, const Brush& brush) override;
  void fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) override;
  void fill_ellipse(const Ellipse& e, const Brush& brush) override;
  void draw_ellipse(const Ellipse& e, const Brush& brush, double width) override;
  void draw_line(Point from, Point to, const Brush& brush, double width, LineCap cap) override;
  Result<void> fill_geometry(const PathGeometry& path, const Brush& brush) override;
  Result<void> draw_geometry(const PathGeometry& path, const Brush& brush, double width,
                             LineCap cap) override;

  void draw_bitmap(BitmapHandle bitmap, const RectF& destination, double opacity,
                   Interpolation mode, const RectF& source) override;
  bool has_sprite_batch() const override { return sprite_batch_; }
  void draw_sprite_batch(BitmapHandle atlas, std::span<const Sprite> sprites,
                         Interpolation mode) override;

  // From now on appends to `ink` a box around the pixels each drawing call may touch (device
  // pixels, clipping ignored), so that a host can find what changed without comparing every
  // pixel. Null stops the recording.
  void record_ink(std::vector<PixelBox>* ink) { ink_ = ink; }

 private:
  enum class Pushed : uint8_t { Clip, Layer };
  void apply_state();
  void set_source(const Brush& brush);
  void ellipse_path(const Ellipse& e);
  void rounded_rect_path(const RoundedRect& r);
  void geometry_path(const PathGeometry& path, bool filled_only);
  void fill_current(const Brush& brush);
  void stroke_current(const Brush& brush, double width, LineCap cap);
  // The target's pixels when sprites may be drawn into them directly, else null.
  pixman_image_t* direct_target();
  // Draws a sprite whose device transform `m` only scales and moves; false for other ones.
  bool blit_sprite(pixman_image_t* target, pixman_image_t* atlas, const Sprite& sp,
                   const Matrix& m, Interpolation mode);
  // Records the user-space box, as the current transform puts it on the device.
  void note_ink(double x0, double y0, double x1, double y1);

  cairo_t* cr_;
  const CairoBitmapStore* bitmaps_;
  bool sprite_batch_;
  CairoEdges edges_;
  Matrix transform_;
  AntialiasMode antialias_ = AntialiasMode::PerPrimitive;
  std::vector<Pushed> stack_;
  std::vector<double> layer_opacity_;
  std::vector<PixelBox>* ink_ = nullptr;
};

}  // namespace glim
