// Direct2D implementation of the drawing port: every `Canvas` call is the Direct2D call it
// names, on the device context a surface handed out for one draw. Brushes, gradient stop
// collections (cached by content) and the round-capped stroke style are shared by all canvases
// of one device; bitmaps live in a `D2DBitmapStore`.
//
// Implements: Canvas (D2DCanvas), BitmapFactory (D2DBitmapStore). Not implemented: nothing.
// Falls back: none here; a lost device is the overlay host's to rebuild.
#pragma once

#include <windows.h>
// windows.h first: the Direct2D headers build on it.
#include "win/sdk/d2d1_extra.hpp"

#include <cstdint>
#include <vector>

#include "render/canvas.hpp"
#include "win/com_ptr.hpp"

namespace glim::win {

// A failed HRESULT as the ports carry it: the code, and its hexadecimal form as the text.
Failure status_of(HRESULT hr);

// Premultiplied BGRA bitmaps on one device context (CreateBitmap).
class D2DBitmapStore final : public BitmapFactory {
 public:
  D2DBitmapStore() = default;
  explicit D2DBitmapStore(ID2D1DeviceContext* context) : context_(context) {}
  Result<BitmapHandle> create_bitmap(uint32_t width, uint32_t height, uint32_t pitch,
                                     std::span<const uint8_t> pixels) override;
  ID2D1Bitmap* bitmap(BitmapHandle handle) const;
  void clear() { bitmaps_.clear(); }

 private:
  ID2D1DeviceContext* context_ = nullptr;
  std::vector<Com<ID2D1Bitmap1>> bitmaps_;
};

// How gradient stops are handed to the device: as the API documents (straight alpha), or
// premultiplied for a device that would otherwise leave translucent stops unpremultiplied.
enum class StopAlpha : uint8_t { Straight, Premultiply };

// The brushes of one device. Gradients are looked up by their stops: each distinct set gets
// one stop collection with a linear and a radial brush, whose geometry is set per use.
class D2DBrushes {
 public:
  // Creates the solid brush, the stroke style and the collections of `preload` in order;
  // the first failure is returned.
  HRESULT create(ID2D1Factory1* factory, ID2D1DeviceContext* context,
                 std::span<const GradientStops> preload,
                 StopAlpha stop_alpha = StopAlpha::Straight);
  void clear();

  // The brush for `brush` with its colour or geometry applied; null when creation failed
  // (`error` then holds why).
  ID2D1Brush* get(const Brush& brush, HRESULT& error);
  ID2D1StrokeStyle* stroke(LineCap cap) const {
    return cap == LineCap::Round ? round_caps_.get() : nullptr;
  }
  ID2D1Factory1* factory() const { return factory_; }
  size_t cached_gradients() const { return gradients_.size(); }

 private:
  struct Gradient {
    GradientStops stops;
    Com<ID2D1GradientStopCollection> collection;
    Com<ID2D1LinearGradientBrush> linear;
    Com<ID2D1RadialGradientBrush> radial;
    uint64_t last_use = 0;
  };
  Gradient* gradient(const GradientStops& stops, HRESULT& error);

  ID2D1Factory1* factory_ = nullptr;
  ID2D1DeviceContext* context_ = nullptr;
  Com<ID2D1SolidColorBrush> solid_;
  Com<ID2D1StrokeStyle> round_caps_;
  std::vector<Gradient> gradients_;
  uint64_t uses_ = 0;
  StopAlpha stop_alpha_ = StopAlpha::Straight;
};

class D2DCanvas final : public Canvas {
 public:
  // `batch` is null where the context has no ID2D1DeviceContext3.
  D2DCanvas(ID2D1DeviceContext* context, D2DBrushes& brushes, const D2DBitmapStore& bitmaps,
            ID2D1SpriteBatch* batch);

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
  bool has_sprite_batch() const override { return batch_ != nullptr; }
  void draw_sprite_batch(BitmapHandle atlas, std::span<const Sprite> sprites,
                         Interpolation mode) override;

  // The first brush or geometry failure of a call that cannot report one.
  HRESULT first_error() const { return first_error_; }

 private:
  ID2D1Brush* brush(const Brush& b);
  HRESULT build(const PathGeometry& path, Com<ID2D1PathGeometry>& out);

  ID2D1DeviceContext* dc_;
  D2DBrushes& brushes_;
  const D2DBitmapStore& bitmaps_;
  ID2D1SpriteBatch* batch_;
  Com<ID2D1DeviceContext3> dc3_;
  Matrix transform_;
  AntialiasMode antialias_ = AntialiasMode::PerPrimitive;
  HRESULT first_error_ = S_OK;
  // Reused between sprite batches.
  std::vector<D2D1_RECT_F> destinations_;
  std::vector<D2D1_RECT_U> sources_;
  std::vector<D2D1_COLOR_F> colors_;
  std::vector<D2D1_MATRIX_3X2_F> transforms_;
};

// D2D1 conversions.
D2D1_MATRIX_3X2_F to_d2d(const Matrix& m);
D2D1_RECT_F to_d2d(const RectF& r);
D2D1_COLOR_F to_d2d(const Color& c);

}  // namespace glim::win
