/*
 * Backs the drawing interface with Direct2D. Plain points, rectangles, colours and matrices are
 * narrowed to float and mapped onto their Direct2D counterparts. D2DBitmapStore keeps created
 * bitmaps in a vector addressed by one-based handle ids. D2DBrushes holds one recolourable solid
 * brush, a round-capped stroke style and a bounded cache of gradient brushes keyed by their stops.
 * D2DCanvas forwards each call to a single device context, takes brushes and bitmaps from those
 * two, and keeps the first failed HRESULT in first_error_, while void drawing calls just skip the
 * shape.
 */
#include "win/canvas_d2d.hpp"

#include <algorithm>
#include <cstdio>

namespace glim::win {
namespace {

// Distinct gradients kept per device. The plow's beacon changes its stops as it pulses, so
// the cache forgets the least recently used set beyond this.
constexpr size_t kMaxGradients = 48;

// Direct2D takes single-precision values, so doubles are narrowed here and lose precision beyond
// about seven significant digits.
float f(double v) { return static_cast<float>(v); }
D2D1_POINT_2F pt(Point p) { return {f(p.x), f(p.y)}; }

// Any mode other than Aliased maps to per-primitive antialiasing; likewise, anything other than
// Linear below samples nearest-neighbour.
D2D1_ANTIALIAS_MODE to_d2d(AntialiasMode m) {
  return m == AntialiasMode::Aliased ? D2D1_ANTIALIAS_MODE_ALIASED
                                     : D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
}

D2D1_BITMAP_INTERPOLATION_MODE to_d2d(Interpolation m) {
  return m == Interpolation::Linear ? D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                                    : D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR;
}

D2D1_ELLIPSE to_d2d(const Ellipse& e) { return {pt(e.center), f(e.radius_x), f(e.radius_y)}; }

}  // namespace

// The translation goes in the third row, _31 and _32, as Direct2D's row-vector 3x2 matrices
// expect.
D2D1_MATRIX_3X2_F to_d2d(const Matrix& m) {
  D2D1_MATRIX_3X2_F out;
  out._11 = f(m.m11);
  out._12 = f(m.m12);
  out._21 = f(m.m21);
  out._22 = f(m.m22);
  out._31 = f(m.dx);
  out._32 = f(m.dy);
  return out;
}

D2D1_RECT_F to_d2d(const RectF& r) { return {f(r.left), f(r.top), f(r.right), f(r.bottom)}; }

D2D1_COLOR_F to_d2d(const Color& c) { return {f(c.r), f(c.g), f(c.b), f(c.a)}; }

// --- Bitmaps --------------------------------------------------------------------------------

Failure status_of(HRESULT hr) {
  // The HRESULT is both printed in hex and kept as the failure code, reinterpreted as int32_t, so
  // callers can compare it with the original value.
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08lx", static_cast<unsigned long>(hr));
  return fail(text, static_cast<int32_t>(hr));
}

Result<BitmapHandle> D2DBitmapStore::create_bitmap(uint32_t width, uint32_t height, uint32_t pitch,
                                                   std::span<const uint8_t> pixels) {
  if (!context_) return status_of(E_POINTER);
  // Rejects empty sizes and buffers too small for the stated layout. Rows hold 4 bytes a pixel, so
  // a 10x2 bitmap needs a pitch of at least 40 and a buffer of at least pitch * 2 = 80 bytes.
  if (width == 0 || height == 0 || pitch < width * 4 || pixels.size() < size_t{pitch} * height) {
    return status_of(E_INVALIDARG);
  }
  D2D1_BITMAP_PROPERTIES1 props{};
  // Pixels must already be BGRA with premultiplied alpha; at 96 dpi, one device-independent unit
  // equals one pixel, so source rectangles later are in bitmap pixels.
  props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  props.dpiX = props.dpiY = 96.0f;
  props.bitmapOptions = D2D1_BITMAP_OPTIONS_NONE;
  Com<ID2D1Bitmap1> bitmap;
  const HRESULT hr = context_->CreateBitmap(D2D1_SIZE_U{width, height}, pixels.data(), pitch,
                                            &props, bitmap.put());
  if (FAILED(hr)) return status_of(hr);
  bitmaps_.push_back(std::move(bitmap));
  // The id is the vector size after the push, so the first bitmap gets 1 and id 0 is never issued.
  return BitmapHandle{static_cast<uint32_t>(bitmaps_.size()), width, height};
}

ID2D1Bitmap* D2DBitmapStore::bitmap(BitmapHandle handle) const {
  // Zero or an id past the end gives null, which the drawing calls treat as nothing to draw.
  if (handle.id == 0 || handle.id > bitmaps_.size()) return nullptr;
  return bitmaps_[handle.id - 1].get();
}

// --- Brushes --------------------------------------------------------------------------------

HRESULT D2DBrushes::create(ID2D1Factory1* factory, ID2D1DeviceContext* context,
                           std::span<const GradientStops> preload, StopAlpha stop_alpha) {
  // Clearing first lets create be called again, for example for a new context, without keeping any
  // resources from the previous one.
  clear();
  factory_ = factory;
  context_ = context;
  stop_alpha_ = stop_alpha;
  const D2D1_COLOR_F white{1.0f, 1.0f, 1.0f, 1.0f};
  HRESULT hr = context_->CreateSolidColorBrush(&white, nullptr, solid_.put());
  if (FAILED(hr)) return hr;
  for (const GradientStops& stops : preload) {
    // Preloading builds the listed gradients up front; the first failure stops creation and
    // returns its HRESULT, leaving whatever was built so far.
    if (!gradient(stops, hr)) return hr;
  }
  D2D1_STROKE_STYLE_PROPERTIES props{};
  props.startCap = D2D1_CAP_STYLE_ROUND;
  props.endCap = D2D1_CAP_STYLE_ROUND;
  props.dashCap = D2D1_CAP_STYLE_ROUND;
  props.lineJoin = D2D1_LINE_JOIN_MITER;
  props.miterLimit = 10.0f;
  props.dashStyle = D2D1_DASH_STYLE_SOLID;
  return factory_->CreateStrokeStyle(&props, nullptr, 0, round_caps_.put());
}

void D2DBrushes::clear() {
  gradients_.clear();
  round_caps_.reset();
  solid_.reset();
  factory_ = nullptr;
  context_ = nullptr;
}

D2DBrushes::Gradient* D2DBrushes::gradient(const GradientStops& stops, HRESULT& error) {
  // uses_ counts every lookup, hit or miss; each hit restamps last_use, which the eviction below
  // compares.
  ++uses_;
  for (Gradient& g : gradients_) {
    if (g.stops == stops) {
      g.last_use = uses_;
      return &g;
    }
  }
  if (!context_) {
    error = E_POINTER;
    return nullptr;
  }
  D2D1_GRADIENT_STOP d2d[GradientStops::kCapacity];
  for (size_t i = 0; i < stops.count; ++i) {
    Color c = stops.stops[i].color;
    // With Premultiply, each colour channel is multiplied by alpha: (1, 0.5, 0, 0.5) becomes (0.5,
    // 0.25, 0, 0.5).
    if (stop_alpha_ == StopAlpha::Premultiply) c = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
    d2d[i] = {f(stops.stops[i].position), to_d2d(c)};
  }
  Gradient g;
  g.stops = stops;
  g.last_use = uses_;
  error =
      context_->CreateGradientStopCollection(d2d, static_cast<UINT32>(stops.count), D2D1_GAMMA_2_2,
                                             D2D1_EXTEND_MODE_CLAMP, g.collection.put());
  // On any failure the partly built entry is discarded and nothing is cached.
  if (FAILED(error)) return nullptr;
  // Both brushes share one stop collection and start with placeholder unit points and radii, which
  // get() replaces before each use.
  const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES lin{{0.0f, 0.0f}, {0.0f, 1.0f}};
  error = context_->CreateLinearGradientBrush(&lin, nullptr, g.collection.get(), g.linear.put());
  if (FAILED(error)) return nullptr;
  const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES rad{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f, 1.0f};
  error = context_->CreateRadialGradientBrush(&rad, nullptr, g.collection.get(), g.radial.put());
  if (FAILED(error)) return nullptr;
  // At 48 entries, the least recently used entry is overwritten in place instead of the list
  // growing. The returned pointer points into the vector, so it must not be kept across another
  // gradient() call, since a push_back may reallocate.
  if (gradients_.size() >= kMaxGradients) {
    const auto oldest = std::min_element(
        gradients_.begin(), gradients_.end(),
        [](const Gradient& a, const Gradient& b) { return a.last_use < b.last_use; });
    *oldest = std::move(g);
    return &*oldest;
  }
  gradients_.push_back(std::move(g));
  return &gradients_.back();
}

ID2D1Brush* D2DBrushes::get(const Brush& brush, HRESULT& error) {
  error = S_OK;
  if (const auto* solid = std::get_if<SolidBrush>(&brush)) {
    if (!solid_) {
      error = E_POINTER;
      return nullptr;
    }
    // The solid brush is shared, so it carries the colour of the latest get(); it has to be drawn
    // with before any brush is fetched again.
    solid_->SetColor(to_d2d(solid->color));
    return solid_.get();
  }
  if (const auto* lin = std::get_if<LinearGradientBrush>(&brush)) {
    Gradient* g = gradient(lin->stops, error);
    if (!g) return nullptr;
    g->linear->SetStartPoint(pt(lin->start));
    g->linear->SetEndPoint(pt(lin->end));
    return g->linear.get();
  }
  // Anything neither solid nor linear is taken as radial; std::get throws bad_variant_access if
  // the variant holds some other kind.
  const auto& rad = std::get<RadialGradientBrush>(brush);
  Gradient* g = gradient(rad.stops, error);
  if (!g) return nullptr;
  g->radial->SetCenter(pt(rad.center));
  D2D1_POINT_2F offset = pt(rad.origin_offset);
  g->radial->SetGradientOriginOffset(offset);
  g->radial->SetRadiusX(f(rad.radius_x));
  g->radial->SetRadiusY(f(rad.radius_y));
  return g->radial.get();
}

// --- Canvas ---------------------------------------------------------------------------------

D2DCanvas::D2DCanvas(ID2D1DeviceContext* context, D2DBrushes& brushes,
                     const D2DBitmapStore& bitmaps, ID2D1SpriteBatch* batch)
    : dc_(context), brushes_(brushes), bitmaps_(bitmaps), batch_(batch) {
  // The batch was made on the resource context; it draws through any context of the device
  // that offers sprite batches.
  if (batch_ && FAILED(dc_->QueryInterface(__uuidof(ID2D1DeviceContext3), dc3_.put_void()))) {
    // Without ID2D1DeviceContext3 the batch is dropped, and draw_sprite_batch then draws nothing.
    batch_ = nullptr;
  }
  // The cached transform and antialias mode start from the context's current state, so later reads
  // match it.
  D2D1_MATRIX_3X2_F m;
  dc_->GetTransform(&m);
  transform_ = {m._11, m._12, m._21, m._22, m._31, m._32};
  antialias_ = dc_->GetAntialiasMode() == D2D1_ANTIALIAS_MODE_ALIASED ? AntialiasMode::Aliased
                                                                      : AntialiasMode::PerPrimitive;
}

ID2D1Brush* D2DCanvas::brush(const Brush& b) {
  HRESULT hr = S_OK;
  ID2D1Brush* out = brushes_.get(b, hr);
  // Only the first failure is kept; a null brush that came with a successful HRESULT is recorded
  // as E_FAIL, so the failure is not lost.
  if (!out && SUCCEEDED(first_error_)) first_error_ = FAILED(hr) ? hr : E_FAIL;
  return out;
}

void D2DCanvas::set_transform(const Matrix& m) {
  transform_ = m;
  const D2D1_MATRIX_3X2_F d = to_d2d(m);
  dc_->SetTransform(&d);
}

void D2DCanvas::set_antialias_mode(AntialiasMode mode) {
  antialias_ = mode;
  dc_->SetAntialiasMode(to_d2d(mode));
}

void D2DCanvas::push_axis_aligned_clip(const RectF& clip, AntialiasMode mode) {
  const D2D1_RECT_F r = to_d2d(clip);
  dc_->PushAxisAlignedClip(&r, to_d2d(mode));
}

void D2DCanvas::pop_axis_aligned_clip() { dc_->PopAxisAlignedClip(); }

// Opacity is clamped to 0..1, and with no geometric mask or opacity brush the layer only clips to
// content_bounds and fades its content.
void D2DCanvas::push_layer(const RectF& content_bounds, double opacity) {
  D2D1_LAYER_PARAMETERS params{};
  params.contentBounds = to_d2d(content_bounds);
  params.geometricMask = nullptr;
  params.maskAntialiasMode = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
  params.maskTransform = to_d2d(Matrix::identity());
  params.opacity = f(std::clamp(opacity, 0.0, 1.0));
  params.opacityBrush = nullptr;
  params.layerOptions = D2D1_LAYER_OPTIONS_NONE;
  // A device context manages the layer's memory itself when none is given.
  dc_->PushLayer(&params, nullptr);
}

void D2DCanvas::pop_layer() { dc_->PopLayer(); }

// This and the other fill and draw calls skip the shape when no brush could be had, and the reason
// stays in first_error_.
void D2DCanvas::fill_rectangle(const RectF& r, const Brush& b) {
  if (ID2D1Brush* br = brush(b)) {
    const D2D1_RECT_F d = to_d2d(r);
    dc_->FillRectangle(&d, br);
  }
}

void D2DCanvas::fill_rounded_rectangle(const RoundedRect& r, const Brush& b) {
  if (ID2D1Brush* br = brush(b)) {
    const D2D1_ROUNDED_RECT d{to_d2d(r.rect), f(r.radius_x), f(r.radius_y)};
    dc_->FillRoundedRectangle(&d, br);
  }
}

void D2DCanvas::fill_ellipse(const Ellipse& e, const Brush& b) {
  if (ID2D1Brush* br = brush(b)) {
    const D2D1_ELLIPSE d = to_d2d(e);
    dc_->FillEllipse(&d, br);
  }
}

void D2DCanvas::draw_ellipse(const Ellipse& e, const Brush& b, double width) {
  if (ID2D1Brush* br = brush(b)) {
    const D2D1_ELLIPSE d = to_d2d(e);
    dc_->DrawEllipse(&d, br, f(width), nullptr);
  }
}

void D2DCanvas::draw_line(Point from, Point to, const Brush& b, double width, LineCap cap) {
  if (ID2D1Brush* br = brush(b))
    dc_->DrawLine(pt(from), pt(to), br, f(width), brushes_.stroke(cap));
}

// Figures use the alternate (even-odd) rule, so a figure inside another cuts a hole. Segments
// outside a figure are ignored, a Begin while a figure is open ends that figure open, and a figure
// still open at the end is ended open, so every figure is ended before Close. For example, Begin,
// Line, Line, End(Closed) yields a filled triangle.
HRESULT D2DCanvas::build(const PathGeometry& path, Com<ID2D1PathGeometry>& out) {
  ID2D1Factory1* factory = brushes_.factory();
  if (!factory) return E_POINTER;
  HRESULT hr = factory->CreatePathGeometry(out.put());
  if (FAILED(hr)) return hr;
  Com<ID2D1GeometrySink> sink;
  hr = out->Open(sink.put());
  if (FAILED(hr)) return hr;
  sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
  bool open = false;
  for (const PathGeometry::Command& c : path.commands()) {
    switch (c.op) {
      case PathGeometry::Op::Begin:
        if (open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
        sink->BeginFigure(pt(c.p[0]), c.flag == static_cast<uint8_t>(FigureBegin::Hollow)
                                          ? D2D1_FIGURE_BEGIN_HOLLOW
                                          : D2D1_FIGURE_BEGIN_FILLED);
        open = true;
        break;
      case PathGeometry::Op::Line:
        if (open) sink->AddLine(pt(c.p[0]));
        break;
      case PathGeometry::Op::Quadratic:
        if (open) {
          const D2D1_QUADRATIC_BEZIER_SEGMENT q{pt(c.p[0]), pt(c.p[1])};
          sink->AddQuadraticBezier(&q);
        }
        break;
      case PathGeometry::Op::Cubic:
        if (open) {
          const D2D1_BEZIER_SEGMENT b{pt(c.p[0]), pt(c.p[1]), pt(c.p[2])};
          sink->AddBezier(&b);
        }
        break;
      case PathGeometry::Op::End:
        if (open) {
          sink->EndFigure(c.flag == static_cast<uint8_t>(FigureEnd::Closed) ? D2D1_FIGURE_END_CLOSED
                                                                            : D2D1_FIGURE_END_OPEN);
        }
        open = false;
        break;
    }
  }
  if (open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
  return sink->Close();
}

Result<void> D2DCanvas::fill_geometry(const PathGeometry& path, const Brush& b) {
  Com<ID2D1PathGeometry> geometry;
  const HRESULT hr = build(path, geometry);
  if (FAILED(hr)) return status_of(hr);
  ID2D1Brush* br = brush(b);
  // On a missing brush this returns first_error_, which holds the earliest recorded failure,
  // possibly from an earlier call.
  if (!br) return status_of(first_error_);
  dc_->FillGeometry(geometry.get(), br, nullptr);
  return {};
}

Result<void> D2DCanvas::draw_geometry(const PathGeometry& path, const Brush& b, double width,
                                      LineCap cap) {
  Com<ID2D1PathGeometry> geometry;
  const HRESULT hr = build(path, geometry);
  if (FAILED(hr)) return status_of(hr);
  ID2D1Brush* br = brush(b);
  if (!br) return status_of(first_error_);
  dc_->DrawGeometry(geometry.get(), br, f(width), brushes_.stroke(cap));
  return {};
}

void D2DCanvas::draw_bitmap(BitmapHandle bitmap, const RectF& destination, double opacity,
                            Interpolation mode, const RectF& source) {
  ID2D1Bitmap* b = bitmaps_.bitmap(bitmap);
  // An unknown handle draws nothing and records no error; opacity is clamped to 0..1.
  if (!b) return;
  const D2D1_RECT_F dst = to_d2d(destination), src = to_d2d(source);
  dc_->DrawBitmap(b, &dst, f(std::clamp(opacity, 0.0, 1.0)), to_d2d(mode), &src);
}

void D2DCanvas::draw_sprite_batch(BitmapHandle atlas, std::span<const Sprite> sprites,
                                  Interpolation mode) {
  ID2D1Bitmap* b = bitmaps_.bitmap(atlas);
  if (!b || !batch_ || sprites.empty()) return;
  // The four arrays are members reused across calls, so their capacity carries over from earlier
  // frames. The batch is cleared so that it holds only this call's sprites, which are passed with
  // strides equal to each element's size.
  destinations_.clear();
  sources_.clear();
  colors_.clear();
  transforms_.clear();
  for (const Sprite& s : sprites) {
    destinations_.push_back(to_d2d(s.destination));
    sources_.push_back({s.source.left, s.source.top, s.source.right, s.source.bottom});
    colors_.push_back(to_d2d(s.color));
    transforms_.push_back(to_d2d(s.transform));
  }
  batch_->Clear();
  const HRESULT hr =
      batch_->AddSprites(static_cast<UINT32>(sprites.size()), destinations_.data(), sources_.data(),
                         colors_.data(), transforms_.data(), sizeof(D2D1_RECT_F),
                         sizeof(D2D1_RECT_U), sizeof(D2D1_COLOR_F), sizeof(D2D1_MATRIX_3X2_F));
  if (FAILED(hr)) {
    if (SUCCEEDED(first_error_)) first_error_ = hr;
    return;
  }
  // Drawing goes through the ID2D1DeviceContext3 queried in the constructor and covers every
  // sprite just added.
  dc3_->DrawSpriteBatch(batch_, 0, static_cast<UINT32>(sprites.size()), b, to_d2d(mode),
                        D2D1_SPRITE_OPTIONS_NONE);
}

}  // namespace glim::win
