// The drawing port. The renderer paints every layer through `Canvas`; the Windows
// program implements it on a Direct2D device context and the Linux host on Cairo.
// Each call corresponds to one Direct2D call (named beside it) so the Direct2D
// implementation stays a thin translation.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace glim {

struct Point {  // D2D1_POINT_2F
  double x = 0.0;
  double y = 0.0;
};

struct RectF {  // D2D1_RECT_F
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

struct RectU {  // D2D1_RECT_U, in bitmap pixels
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;
};

struct Ellipse {  // D2D1_ELLIPSE
  Point center;
  double radius_x = 0.0;
  double radius_y = 0.0;
};

struct RoundedRect {  // D2D1_ROUNDED_RECT
  RectF rect;
  double radius_x = 0.0;
  double radius_y = 0.0;
};

// Straight (not premultiplied) alpha, channels 0..1: D2D1_COLOR_F.
struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  bool operator==(const Color&) const = default;
};

// D2D1_MATRIX_3X2_F: row-vector convention, so a * b applies a first, then b.
struct Matrix {
  double m11 = 1.0, m12 = 0.0;
  double m21 = 0.0, m22 = 1.0;
  double dx = 0.0, dy = 0.0;

  static Matrix identity() { return {}; }
  static Matrix translation(double x, double y) { return {1.0, 0.0, 0.0, 1.0, x, y}; }
  static Matrix scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }
  // Clockwise on screen (y grows downwards) for positive angles, like D2D1::Matrix3x2F.
  static Matrix rotation_radians(double angle, Point center = {}) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c,
            s,
            -s,
            c,
            center.x - c * center.x + s * center.y,
            center.y - s * center.x - c * center.y};
  }
  Point apply(Point p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  friend Matrix operator*(const Matrix& a, const Matrix& b) {
    return {a.m11 * b.m11 + a.m12 * b.m21,      a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21,      a.m21 * b.m12 + a.m22 * b.m22,
            a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
  }
  bool operator==(const Matrix&) const = default;
};

struct GradientStop {  // D2D1_GRADIENT_STOP
  double position = 0.0;
  Color color;
  bool operator==(const GradientStop&) const = default;
};

// A gradient stop collection (ID2D1GradientStopCollection, clamped, gamma 2.2). Every
// gradient we draw has at most four stops, so they travel by value.
struct GradientStops {
  static constexpr size_t kCapacity = 4;
  std::array<GradientStop, kCapacity> stops{};
  size_t count = 0;

  GradientStops() = default;
  GradientStops(std::initializer_list<GradientStop> list) {
    for (const GradientStop& s : list) {
      if (count < kCapacity) stops[count++] = s;
    }
  }
  std::span<const GradientStop> view() const { return {stops.data(), count}; }
  bool operator==(const GradientStops& o) const {
    if (count != o.count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!(stops[i] == o.stops[i])) return false;
    }
    return true;
  }
};

struct SolidBrush {  // ID2D1SolidColorBrush
  Color color;
};

struct LinearGradientBrush {  // ID2D1LinearGradientBrush
  GradientStops stops;
  Point start;
  Point end;
};

struct RadialGradientBrush {  // ID2D1RadialGradientBrush
  GradientStops stops;
  Point center;
  Point origin_offset;  // gradient origin relative to the centre
  double radius_x = 0.0;
  double radius_y = 0.0;
};

using Brush = std::variant<SolidBrush, LinearGradientBrush, RadialGradientBrush>;

enum class AntialiasMode : uint8_t { PerPrimitive, Aliased };
enum class LineCap : uint8_t { Flat, Round };  // ID2D1StrokeStyle start and end caps
enum class Interpolation : uint8_t { NearestNeighbor, Linear };
enum class FigureBegin : uint8_t { Filled, Hollow };
enum class FigureEnd : uint8_t { Open, Closed };

// The recorded content of an ID2D1PathGeometry (its ID2D1GeometrySink calls). Reused
// between draws with `clear` so a frame does not allocate once it has warmed up.
class PathGeometry {
 public:
  enum class Op : uint8_t { Begin, Line, Quadratic, Cubic, End };
  struct Command {
    Op op;
    uint8_t flag;  // FigureBegin for Begin, FigureEnd for End
    Point p[3];
  };

  void clear() { commands_.clear(); }
  void begin_figure(Point start, FigureBegin begin = FigureBegin::Filled) {
    commands_.push_back({Op::Begin, static_cast<uint8_t>(begin), {start, {}, {}}});
  }
  void add_line(Point p) { commands_.push_back({Op::Line, 0, {p, {}, {}}}); }
  void add_quadratic_bezier(Point control, Point end) {
    commands_.push_back({Op::Quadratic, 0, {control, end, {}}});
  }
  void add_bezier(Point control1, Point control2, Point end) {
    commands_.push_back({Op::Cubic, 0, {control1, control2, end}});
  }
  void end_figure(FigureEnd end = FigureEnd::Closed) {
    commands_.push_back({Op::End, static_cast<uint8_t>(end), {}});
  }
  std::span<const Command> commands() const { return commands_; }
  bool empty() const { return commands_.empty(); }

 private:
  std::vector<Command> commands_;
};

// A bitmap uploaded to the drawing device (ID2D1Bitmap); 0 is no bitmap.
struct BitmapHandle {
  uint32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  explicit operator bool() const { return id != 0; }
};

// One entry of ID2D1SpriteBatch::AddSprites.
struct Sprite {
  RectF destination;
  RectU source;
  Color color;  // premultiplied white times opacity for our flakes
  Matrix transform;
};

// The context of one surface between BeginDraw and EndDraw.
class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void set_transform(const Matrix& m) = 0;  // SetTransform
  virtual Matrix transform() const = 0;             // GetTransform
  virtual void set_antialias_mode(AntialiasMode mode) = 0;
  virtual AntialiasMode antialias_mode() const = 0;

  virtual void push_axis_aligned_clip(const RectF& clip, AntialiasMode mode) = 0;
  virtual void pop_axis_aligned_clip() = 0;
  // PushLayer with the given content bounds and opacity, no mask.
  virtual void push_layer(const RectF& content_bounds, double opacity) = 0;
  virtual void pop_layer() = 0;

  virtual void fill_rectangle(const RectF& r, const Brush& brush) = 0;
  virtual void fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) = 0;
  virtual void fill_ellipse(const Ellipse& e, const Brush& brush) = 0;
  virtual void draw_ellipse(const Ellipse& e, const Brush& brush, double width) = 0;
  virtual void draw_line(Point from, Point to, const Brush& brush, double width,
                         LineCap cap = LineCap::Flat) = 0;
  // These create a geometry, which can fail (CreatePathGeometry, Open, Close); the failure
  // carries the failing call's HRESULT as its code.
  virtual Result<void> fill_geometry(const PathGeometry& path, const Brush& brush) = 0;
  virtual Result<void> draw_geometry(const PathGeometry& path, const Brush& brush, double width,
                                     LineCap cap = LineCap::Flat) = 0;

  virtual void draw_bitmap(BitmapHandle bitmap, const RectF& destination, double opacity,
                           Interpolation mode, const RectF& source) = 0;
  // ID2D1DeviceContext3 may be missing; callers then draw bitmaps one by one.
  virtual bool has_sprite_batch() const = 0;
  // Clear, AddSprites, DrawSpriteBatch on the context's sprite batch.
  virtual void draw_sprite_batch(BitmapHandle atlas, std::span<const Sprite> sprites,
                                 Interpolation mode) = 0;
};

// Uploads premultiplied BGRA pixels as a bitmap usable by every canvas of one device
// (CreateBitmap on the resource context).
class BitmapFactory {
 public:
  virtual ~BitmapFactory() = default;
  virtual Result<BitmapHandle> create_bitmap(uint32_t width, uint32_t height, uint32_t pitch,
                                             std::span<const uint8_t> pixels) = 0;
};

}  // namespace glim
