// The graphics objects every overlay shares: the Direct3D 11 device (hardware, else WARP),
// the Direct2D factory, device and resource context, the DirectComposition device where the
// system offers one, the sprite bitmaps and brushes, and the sprite batch where the context
// has ID2D1DeviceContext3. Created and released as a unit.
#pragma once

#include <windows.h>
// windows.h first: the graphics headers build on it.
#include <d3d11.h>

#include "win/sdk/d2d1_extra.hpp"
#include "win/sdk/dcomp_extra.hpp"

#include <cstdint>
#include <string>

#include "app/ports/overlay_host.hpp"
#include "core/result.hpp"
#include "render/sprites.hpp"
#include "win/canvas_d2d.hpp"
#include "win/com_ptr.hpp"

namespace glim::win {

enum class DriverType : uint8_t { Hardware, Warp };
// D3D11CreateDevice for one driver type with BGRA support; tests swap it to refuse hardware.
using CreateD3DDevice = HRESULT (*)(DriverType type, ID3D11Device** out);
HRESULT create_d3d_device(DriverType type, ID3D11Device** out);

// What a drawing test on the new device showed. A conforming Direct2D has all three; some
// implementations (compatibility layers) lack them, and the program adapts where it can.
struct DeviceTraits {
  bool antialiasing = true;             // edges get partial coverage
  bool premultiplied_gradients = true;  // translucent gradient stops come out premultiplied
  bool layer_opacity = true;            // PushLayer applies its opacity
};

struct Gfx {
  Gfx() = default;
  Gfx(const Gfx&) = delete;
  Gfx& operator=(const Gfx&) = delete;
  ~Gfx() { release(); }

  Com<ID3D11Device> d3d;
  Com<ID2D1Factory2> factory;
  Com<ID2D1Device1> device;
  Com<ID2D1DeviceContext> context;        // resources; surfaces hand out their own contexts
  Com<IDCompositionDesktopDevice> dcomp;  // none: overlays present through layered windows
  D2DBrushes brushes;
  D2DBitmapStore bitmaps;
  SpriteBitmaps sprites;
  Com<ID2D1SpriteBatch> sprite_batch;  // none without ID2D1DeviceContext3
  GfxKind kind = GfxKind::None;
  DeviceTraits traits;
  std::string dcomp_error;  // why there is no composition device
  bool lost = false;        // a draw or commit reported that the device went away

  // The device exists, no call reported its loss and Direct3D still has it.
  bool device_ok() const;
  // Every member in the order above, then the kind becomes none.
  void release();
};

// Builds the set into `gfx` (which must be released); on failure releases what was made and
// returns the failing call with its error text.
Result<GfxKind> create_gfx(Gfx& gfx, CreateD3DDevice create_d3d = &create_d3d_device);

// Draws a few probes on the device and reads them back (see DeviceTraits).
Result<DeviceTraits> probe_device(Gfx& gfx);

// Codes that mean the device is gone and everything must be rebuilt.
bool is_device_loss(HRESULT hr);
// "0x887A0005 (The GPU device instance has been suspended...)".
std::string hresult_text(HRESULT hr);

}  // namespace glim::win
