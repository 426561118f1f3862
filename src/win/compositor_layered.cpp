#include "win/compositor_layered.hpp"

#include <algorithm>
#include <cstring>

namespace glim::win {

LayeredCompositor::LayeredCompositor(Gfx& gfx, HWND hwnd, int32_t left, int32_t top, uint32_t width,
                                     uint32_t height)
    : gfx_(gfx),
      hwnd_(hwnd),
      left_(left),
      top_(top),
      width_(std::max<uint32_t>(width, 1)),
      height_(std::max<uint32_t>(height, 1)) {}

LayeredCompositor::~LayeredCompositor() {
  if (drawing_ != kNoVisual) end_draw(drawing_);
  if (memory_dc_) {
    SelectObject(memory_dc_, old_bitmap_);
    DeleteDC(memory_dc_);
  }
  if (dib_) DeleteObject(dib_);
}

std::pair<uint32_t, uint32_t> LayeredCompositor::surface_size(VisualId visual) const {
  const Visual* v = tree_.find(visual);
  if (!v || !v->surface) return {0, 0};
  return {v->width, v->height};
}

Result<VisualId> LayeredCompositor::create_visual() { return tree_.create(); }

void LayeredCompositor::release_visual(VisualId visual) {
  if (drawing_ == visual) end_draw(visual);
  tree_.release(visual);
}

Result<void> LayeredCompositor::create_surface(VisualId visual, uint32_t width, uint32_t height) {
  Visual* v = tree_.find(visual);
  if (!v || !gfx_.context) return status_of(E_INVALIDARG);
  width = std::max<uint32_t>(width, 1);
  height = std::max<uint32_t>(height, 1);
  D2D1_BITMAP_PROPERTIES1 props{};
  props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  props.dpiX = props.dpiY = 96.0f;
  props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
  Com<ID2D1Bitmap1> bitmap;
  const HRESULT hr =
      gfx_.context->CreateBitmap(D2D1_SIZE_U{width, height}, nullptr, 0, &props, bitmap.put());
  if (FAILED(hr)) return status_of(hr);
  v->surface = std::move(bitmap);
  tree_.surface_made(*v, width, height);
  return {};
}

Result<DrawTarget> LayeredCompositor::begin_draw(VisualId visual) {
  Visual* v = tree_.find(visual);
  if (!v || !v->surface || drawing_ != kNoVisual || !gfx_.context) return status_of(E_INVALIDARG);
  ID2D1DeviceContext* dc = gfx_.context.get();
  dc->SetTarget(v->surface.get());
  dc->BeginDraw();
  dc->SetDpi(96.0f, 96.0f);
  dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  const D2D1_MATRIX_3X2_F identity = to_d2d(Matrix::identity());
  dc->SetTransform(&identity);
  const D2D1_RECT_F own{0.0f, 0.0f, static_cast<float>(v->width), static_cast<float>(v->height)};
  dc->PushAxisAlignedClip(&own, D2D1_ANTIALIAS_MODE_ALIASED);
  dc->Clear(D2D1_COLOR_F{0.0f, 0.0f, 0.0f, 0.0f});
  dc->PopAxisAlignedClip();
  drawing_ = visual;
  canvas_ = std::make_unique<D2DCanvas>(dc, gfx_.brushes, gfx_.bitmaps, gfx_.sprite_batch.get());
  return DrawTarget{canvas_.get(), 0, 0};
}

void LayeredCompositor::end_draw(VisualId visual) {
  if (drawing_ == kNoVisual || visual != drawing_) return;
  canvas_.reset();
  drawing_ = kNoVisual;
  if (Visual* v = tree_.find(visual)) tree_.surface_drawn(*v);
  if (!gfx_.context) return;
  const HRESULT hr = gfx_.context->EndDraw();
  gfx_.context->SetTarget(nullptr);
  if (is_device_loss(hr)) gfx_.lost = true;
}

void LayeredCompositor::set_offset(VisualId visual, int32_t x, int32_t y) {
  tree_.set_offset(visual, x, y);
}

void LayeredCompositor::set_opacity(VisualId visual, double opacity) {
  tree_.set_opacity(visual, opacity);
}

void LayeredCompositor::set_opacity_animation(VisualId visual, const OpacityCurve& curve) {
  tree_.set_opacity_animation(visual, curve);
}

void LayeredCompositor::set_visible(VisualId visual, bool visible) {
  tree_.set_visible(visual, visible);
}

Result<void> LayeredCompositor::set_children(VisualId parent, std::span<const VisualId> children) {
  if (!tree_.set_children(parent, children)) return status_of(E_INVALIDARG);
  return {};
}

HRESULT LayeredCompositor::ensure_frame() {
  if (frame_ && frame_device_ == gfx_.d3d.get()) return S_OK;
  frame_.reset();
  frame_texture_.reset();
  staging_.reset();
  frame_device_ = nullptr;
  if (!gfx_.d3d || !gfx_.context) return E_POINTER;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width_;
  desc.Height = height_;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  HRESULT hr = gfx_.d3d->CreateTexture2D(&desc, nullptr, frame_texture_.put());
  if (FAILED(hr)) return hr;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  hr = gfx_.d3d->CreateTexture2D(&desc, nullptr, staging_.put());
  if (FAILED(hr)) return hr;
  Com<IDXGISurface> surface;
  hr = frame_texture_.query(surface);
  if (FAILED(hr)) return hr;
  D2D1_BITMAP_PROPERTIES1 props{};
  props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  props.dpiX = props.dpiY = 96.0f;
  props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
  hr = gfx_.context->CreateBitmapFromDxgiSurface(surface.get(), &props, frame_.put());
  if (FAILED(hr)) return hr;
  frame_device_ = gfx_.d3d.get();
  compose_all_ = true;
  return S_OK;
}

HRESULT LayeredCompositor::ensure_image() {
  if (dib_bits_) return S_OK;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width_);
  info.bmiHeader.biHeight = -static_cast<LONG>(height_);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib_ || !bits) return HRESULT_FROM_WIN32(GetLastError());
  memory_dc_ = CreateCompatibleDC(nullptr);
  if (!memory_dc_) return HRESULT_FROM_WIN32(GetLastError());
  old_bitmap_ = SelectObject(memory_dc_, dib_);
  dib_bits_ = bits;  // a new DIB section is all zero: transparent
  return S_OK;
}

std::span<const uint8_t> LayeredCompositor::frame_pixels() const {
  if (!dib_bits_) return {};
  return {static_cast<const uint8_t*>(dib_bits_), size_t{width_} * height_ * 4};
}

HRESULT LayeredCompositor::read_back(const ScreenBox& box) {
  Com<ID3D11DeviceContext> immediate;
  gfx_.d3d->GetImmediateContext(immediate.put());
  if (!immediate) return E_POINTER;
  const D3D11_BOX source{static_cast<UINT>(box.x0), static_cast<UINT>(box.y0), 0,
                         static_cast<UINT>(box.x1), static_cast<UINT>(box.y1), 1};
  immediate->CopySubresourceRegion(staging_.get(), 0, source.left, source.top, 0,
                                   frame_texture_.get(), 0, &source);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = immediate->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return hr;
  // GDI may still be reading the DIB for an earlier call.
  GdiFlush();
  const size_t row = size_t{width_} * 4, left = size_t(box.x0) * 4,
               bytes = size_t(box.x1 - box.x0) * 4;
  auto* image = static_cast<uint8_t*>(dib_bits_);
  for (int32_t y = box.y0; y < box.y1; ++y) {
    std::memcpy(
        image + row * size_t(y) + left,
        static_cast<const uint8_t*>(mapped.pData) + size_t{mapped.RowPitch} * size_t(y) + left,
        bytes);
  }
  immediate->Unmap(staging_.get(), 0);
  return S_OK;
}

HRESULT LayeredCompositor::compose(double now) {
  if (drawing_ != kNoVisual) return E_UNEXPECTED;
  HRESULT hr = ensure_frame();
  if (SUCCEEDED(hr)) hr = ensure_image();
  if (FAILED(hr)) return hr;
  const int32_t w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
  ScreenBox box = tree_.take_damage(now, w, h);
  if (compose_all_) box = ScreenBox{0, 0, w, h};
  if (box.empty()) return S_OK;
  // Until this box is in memory, the frame texture or the image may not match the tree.
  compose_all_ = true;
  const double t0 = clock_.now();
  ID2D1DeviceContext* dc = gfx_.context.get();
  dc->SetTarget(frame_.get());
  dc->BeginDraw();
  dc->SetDpi(96.0f, 96.0f);
  const D2D1_MATRIX_3X2_F identity = to_d2d(Matrix::identity());
  dc->SetTransform(&identity);
  // Outside the box the frame keeps what it showed.
  const D2D1_RECT_F clip{static_cast<float>(box.x0), static_cast<float>(box.y0),
                         static_cast<float>(box.x1), static_cast<float>(box.y1)};
  dc->PushAxisAlignedClip(&clip, D2D1_ANTIALIAS_MODE_ALIASED);
  dc->Clear(D2D1_COLOR_F{0.0f, 0.0f, 0.0f, 0.0f});
  tree_.for_each_shown(now, [&](VisualId, const Visual& v, double vx, double vy, double alpha) {
    const D2D1_RECT_F dst{static_cast<float>(vx), static_cast<float>(vy),
                          static_cast<float>(vx + v.width * v.scale),
                          static_cast<float>(vy + v.height * v.scale)};
    if (dst.right <= clip.left || dst.left >= clip.right || dst.bottom <= clip.top ||
        dst.top >= clip.bottom) {
      return;
    }
    const D2D1_RECT_F src{0.0f, 0.0f, static_cast<float>(v.width), static_cast<float>(v.height)};
    dc->DrawBitmap(v.surface.get(), &dst, static_cast<float>(alpha),
                   v.scale == 1.0 ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                  : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                   &src);
  });
  dc->PopAxisAlignedClip();
  hr = dc->EndDraw();
  dc->SetTarget(nullptr);
  const double t1 = clock_.now();
  if (SUCCEEDED(hr)) hr = read_back(box);
  if (FAILED(hr)) {
    if (is_device_loss(hr)) gfx_.lost = true;
    return hr;
  }
  cost_.compose += t1 - t0;
  cost_.read_back += clock_.now() - t1;
  cost_.pixels += box.area();
  compose_all_ = false;
  unsent_.unite(box);
  return S_OK;
}

HRESULT LayeredCompositor::show() {
  if (!hwnd_ || (sent_ && unsent_.empty())) return S_OK;
  const double t0 = clock_.now();
  POINT position{left_, top_};
  SIZE size{static_cast<LONG>(width_), static_cast<LONG>(height_)};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const RECT dirty{unsent_.x0, unsent_.y0, unsent_.x1, unsent_.y1};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof(info);
  info.pptDst = &position;
  info.psize = &size;
  info.hdcSrc = memory_dc_;
  info.pptSrc = &origin;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;
  // The first update gives the window its whole picture; later ones only the box that
  // changed (the memory DC still holds all of it, which the call requires).
  info.prcDirty = sent_ ? &dirty : nullptr;
  if (!UpdateLayeredWindowIndirect(hwnd_, &info)) return HRESULT_FROM_WIN32(GetLastError());
  cost_.send = clock_.now() - t0;
  sent_ = true;
  unsent_ = ScreenBox{};
  return S_OK;
}

HRESULT LayeredCompositor::commit(double now) {
  cost_ = {};
  const bool changed = tree_.commit(now);
  if (!changed && !compose_all_ && unsent_.empty() && (sent_ || !hwnd_)) return S_OK;
  const HRESULT hr = compose(now);
  return FAILED(hr) ? hr : show();
}

}  // namespace glim::win
