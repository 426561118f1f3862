#include "win/gfx.hpp"

#include <fmt/format.h>

#include "win/wide.hpp"

namespace glim::win {
namespace {

constexpr HRESULT kRecreateTarget = static_cast<HRESULT>(0x8899000C);  // D2DERR_RECREATE_TARGET
constexpr HRESULT kDeviceRemoved = static_cast<HRESULT>(0x887A0005);   // DXGI_ERROR_DEVICE_REMOVED
constexpr HRESULT kDeviceReset = static_cast<HRESULT>(0x887A0007);     // DXGI_ERROR_DEVICE_RESET
constexpr HRESULT kDeviceHung = static_cast<HRESULT>(0x887A0006);      // DXGI_ERROR_DEVICE_HUNG
constexpr HRESULT kDriverInternal =
    static_cast<HRESULT>(0x887A0020);  // DXGI_ERROR_DRIVER_INTERNAL_ERROR

using DCompositionCreateDevice2Fn = HRESULT(WINAPI*)(IUnknown*, REFIID, void**);

Failure failed(const char* what, HRESULT hr) {
  return fail(fmt::format("{}: {}", what, hresult_text(hr)), static_cast<int32_t>(hr));
}

// DirectComposition is looked up at run time so the program starts where dcomp.dll is
// missing and presents through layered windows instead.
HRESULT create_dcomp(IUnknown* rendering_device, Com<IDCompositionDesktopDevice>& out) {
  HMODULE dll = LoadLibraryExW(L"dcomp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  auto create = reinterpret_cast<DCompositionCreateDevice2Fn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DCompositionCreateDevice2")));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // The module stays loaded for the life of the process, like an import would.
  return create(rendering_device, __uuidof(IDCompositionDesktopDevice), out.put_void());
}

}  // namespace

HRESULT create_d3d_device(DriverType type, ID3D11Device** out) {
  return D3D11CreateDevice(
      nullptr, type == DriverType::Hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP,
      nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION, out, nullptr,
      nullptr);
}

bool is_device_loss(HRESULT hr) {
  return hr == kRecreateTarget || hr == kDeviceRemoved || hr == kDeviceReset || hr == kDeviceHung ||
         hr == kDriverInternal;
}

std::string hresult_text(HRESULT hr) {
  return fmt::format("0x{:08X} ({})", static_cast<uint32_t>(hr),
                     error_text(static_cast<unsigned long>(hr)));
}

bool Gfx::device_ok() const {
  return kind != GfxKind::None && d3d && !lost && SUCCEEDED(d3d->GetDeviceRemovedReason());
}

void Gfx::release() {
  d3d.reset();
  factory.reset();
  device.reset();
  context.reset();
  dcomp.reset();
  brushes.clear();
  bitmaps.clear();
  sprites = {};
  sprite_batch.reset();
  kind = GfxKind::None;
  dcomp_error.clear();
  lost = false;
}

Result<GfxKind> create_gfx(Gfx& gfx, CreateD3DDevice create_d3d) {
  gfx.release();
  auto give_up = [&gfx](Failure f) {
    gfx.release();
    return f;
  };

  GfxKind kind = GfxKind::Hardware;
  HRESULT hr = create_d3d(DriverType::Hardware, gfx.d3d.put());
  if (FAILED(hr) || !gfx.d3d) {
    kind = GfxKind::Software;
    const HRESULT warp = create_d3d(DriverType::Warp, gfx.d3d.put());
    if (FAILED(warp) || !gfx.d3d) {
      return give_up(
          failed("D3D11CreateDevice (hardware, then WARP)", FAILED(warp) ? warp : E_POINTER));
    }
  }

  Com<IDXGIDevice> dxgi;
  hr = gfx.d3d.query(dxgi);
  if (FAILED(hr)) return give_up(failed("IDXGIDevice", hr));

  D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory2), &options,
                         gfx.factory.put_void());
  if (FAILED(hr)) return give_up(failed("D2D1CreateFactory", hr));

  hr = gfx.factory->CreateDevice(dxgi.get(), gfx.device.put());
  if (FAILED(hr) || !gfx.device) return give_up(failed("ID2D1Factory2::CreateDevice", hr));
  Com<ID2D1DeviceContext1> context1;
  hr = gfx.device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context1.put());
  if (FAILED(hr) || !context1) return give_up(failed("ID2D1Device1::CreateDeviceContext", hr));
  hr = context1.query(gfx.context);
  if (FAILED(hr)) return give_up(failed("ID2D1DeviceContext", hr));

  // Where composition is missing (remote sessions, compatibility layers) the overlays fall
  // back to layered windows; that is not a failure of the graphics set.
  hr = create_dcomp(gfx.device.get(), gfx.dcomp);
  if (FAILED(hr) || !gfx.dcomp) {
    gfx.dcomp.reset();
    gfx.dcomp_error = hresult_text(FAILED(hr) ? hr : E_POINTER);
  }

  const GradientStops preload[] = {snow_gradient_stops(), ball_gradient_stops(),
                                   glow_gradient_stops()};
  hr = gfx.brushes.create(gfx.factory.get(), gfx.context.get(), preload);
  if (FAILED(hr)) return give_up(failed("brushes", hr));
  gfx.bitmaps = D2DBitmapStore(gfx.context.get());
  Result<SpriteBitmaps> sprites = create_sprite_bitmaps(gfx.bitmaps);
  if (!sprites) return give_up(failed("sprite bitmaps", sprites.error().code));
  gfx.sprites = *sprites;

  if (Com<ID2D1DeviceContext3> dc3 = gfx.context.as<ID2D1DeviceContext3>()) {
    if (FAILED(dc3->CreateSpriteBatch(gfx.sprite_batch.put()))) gfx.sprite_batch.reset();
  }
  gfx.kind = kind;
  // Where translucent gradient stops come out unpremultiplied, the brushes premultiply them
  // so glows fade to nothing instead of ending in a hard bright disc.
  if (Result<DeviceTraits> traits = probe_device(gfx)) {
    gfx.traits = *traits;
    if (!traits->premultiplied_gradients) {
      hr =
          gfx.brushes.create(gfx.factory.get(), gfx.context.get(), preload, StopAlpha::Premultiply);
      if (FAILED(hr)) return give_up(failed("brushes", hr));
    }
  }
  return kind;
}

}  // namespace glim::win
