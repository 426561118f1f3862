// The device probe: a tiny frame drawn and read back through the layered compositor.
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"

namespace glim::win {
namespace {

constexpr uint32_t kSize = 16;

const uint8_t* pixel(std::span<const uint8_t> frame, uint32_t x, uint32_t y) {
  return &frame[(size_t{y} * kSize + x) * 4];
}

}  // namespace

Result<DeviceTraits> probe_device(Gfx& gfx) {
  LayeredCompositor probe(gfx, nullptr, 0, 0, kSize, kSize);
  const VisualId layer = probe.objects_visual();
  if (Result<void> made = probe.create_surface(layer, kSize, kSize); !made) {
    return fail("probe surface", made.error().code);
  }
  Result<DrawTarget> drawing = probe.begin_draw(layer);
  if (!drawing) return fail("probe draw", drawing.error().code);
  const DrawTarget target = *drawing;
  Canvas& c = *target.canvas;
  // Left half: a disc, whose rim is partly covered wherever edges are antialiased.
  c.fill_ellipse({{4.0, 8.0}, 3.3, 6.3}, SolidBrush{{1.0, 1.0, 1.0, 1.0}});
  // Top right: a flat half-transparent red gradient.
  const GradientStops red{{0.0, {1.0, 0.0, 0.0, 0.5}}, {1.0, {1.0, 0.0, 0.0, 0.5}}};
  c.fill_rectangle({9.0, 0.0, 16.0, 8.0}, LinearGradientBrush{red, {9.0, 0.0}, {16.0, 0.0}});
  // Bottom right: white through a half-opaque layer.
  c.push_layer({9.0, 8.0, 16.0, 16.0}, 0.5);
  c.fill_rectangle({9.0, 8.0, 16.0, 16.0}, SolidBrush{{1.0, 1.0, 1.0, 1.0}});
  c.pop_layer();
  probe.end_draw(layer);
  const HRESULT hr = probe.compose(0.0);
  if (FAILED(hr)) return fail("probe readback", static_cast<int32_t>(hr));

  const auto frame = probe.frame_pixels();
  DeviceTraits t;
  t.antialiasing = false;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t a = pixel(frame, x, y)[3];
      if (a > 24 && a < 232) t.antialiasing = true;
    }
  }
  t.premultiplied_gradients = pixel(frame, 12, 4)[2] < 192;  // red ~128 when premultiplied
  t.layer_opacity = pixel(frame, 12, 12)[3] < 192;           // alpha ~128 with the layer
  return t;
}

}  // namespace glim::win
