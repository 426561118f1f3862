// The graphics set and the layered compositor on the real Direct3D and Direct2D.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "unit/win_test_support.hpp"
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"
#include "win/overlay_window.hpp"

namespace glim::win {
namespace {

// A device factory for create_gfx that fails only the hardware driver type with
// DXGI_ERROR_UNSUPPORTED and hands every other type to create_d3d_device, so create_gfx has to
// fall back; the test expects it to settle on GfxKind::Software.
HRESULT refuse_hardware(DriverType type, ID3D11Device** out) {
  if (type == DriverType::Hardware) return DXGI_ERROR_UNSUPPORTED;
  return create_d3d_device(type, out);
}

// Fails every driver type, so create_gfx can make no device at all.
HRESULT refuse_all(DriverType, ID3D11Device**) { return DXGI_ERROR_UNSUPPORTED; }

TEST(Gfx, HardwareFirstThenWarpThenGivesUp) {
  Gfx gfx;
  Result<GfxKind> kind = create_gfx(gfx);
  ASSERT_TRUE(kind.ok()) << kind.error().text;
  EXPECT_NE(*kind, GfxKind::None);
  EXPECT_TRUE(gfx.device_ok());
  EXPECT_TRUE(gfx.sprites.atlas);

  // The same Gfx is reused for all three calls, so each create_gfx must replace whatever the
  // previous call built.
  kind = create_gfx(gfx, refuse_hardware);
  ASSERT_TRUE(kind.ok()) << kind.error().text;
  EXPECT_EQ(*kind, GfxKind::Software);
  EXPECT_TRUE(gfx.device_ok());

  // After total refusal the error names D3D11CreateDevice and the Gfx is reset to kind None with
  // no d3d device, so nothing from the earlier success survives.
  kind = create_gfx(gfx, refuse_all);
  ASSERT_FALSE(kind.ok());
  EXPECT_NE(kind.error().text.find("D3D11CreateDevice"), std::string::npos) << kind.error().text;
  EXPECT_EQ(gfx.kind, GfxKind::None);
  EXPECT_FALSE(gfx.device_ok());
  EXPECT_FALSE(gfx.d3d);
}

TEST(Gfx, AReportedLossMakesTheDeviceUnusableUntilRebuilt) {
  Gfx gfx;
  ASSERT_TRUE(create_gfx(gfx).ok());
  // Setting lost by hand is enough to make device_ok false; a second create_gfx rebuilds the set
  // and clears it.
  gfx.lost = true;
  EXPECT_FALSE(gfx.device_ok());
  ASSERT_TRUE(create_gfx(gfx).ok());
  EXPECT_TRUE(gfx.device_ok());
  EXPECT_TRUE(is_device_loss(DXGI_ERROR_DEVICE_REMOVED));
  EXPECT_TRUE(is_device_loss(D2DERR_RECREATE_TARGET));
  EXPECT_FALSE(is_device_loss(E_INVALIDARG));
}

// The frame is row-major BGRA, 4 bytes per pixel, alpha at byte 3; y is widened to size_t before
// the multiply. Example: (10, 20) in a 64-wide frame reads byte (20 * 64 + 10) * 4 + 3 = 5163.
uint8_t alpha_at(const LayeredCompositor& c, uint32_t x, uint32_t y) {
  return c.frame_pixels()[(size_t{y} * c.width() + x) * 4 + 3];
}

// A layer filled white, placed, scaled and faded as the compositor tree says.
using LayeredCompositorTest = testing::SharedGfx;

TEST_F(LayeredCompositorTest, ComposesOffsetsOpacityVisibilityAndTheFlakesScale) {
  LayeredCompositor c(gfx(), nullptr, 0, 0, 64, 48);
  auto fill = [&](VisualId v, uint32_t w, uint32_t h) {
    ASSERT_TRUE(c.create_surface(v, w, h).ok());
    const Result<DrawTarget> t = c.begin_draw(v);
    ASSERT_TRUE(t.ok());
    t->canvas->fill_rectangle({0, 0, double(w), double(h)}, SolidBrush{{1, 1, 1, 1}});
    c.end_draw(v);
  };
  const Result<VisualId> made = c.create_visual();
  ASSERT_TRUE(made.ok());
  const VisualId cap = *made;
  fill(cap, 0, 0);  // a 0 x 0 request still gets a surface
  EXPECT_EQ(c.surface_size(cap), (std::pair<uint32_t, uint32_t>{1, 1}));
  // The 8 x 4 cap at offset (10, 20) covers x 10..17 and y 20..23, which is why (17, 23) is filled
  // and (18, 23) is empty.
  fill(cap, 8, 4);
  c.set_offset(cap, 10, 20);
  ASSERT_TRUE(c.set_children(c.caps_visual(), std::vector<VisualId>{cap}).ok());
  fill(c.flakes_visual(), 4, 4);  // shown twice as large
  fill(c.dock_visual(), 64, 2);
  c.set_offset(c.dock_visual(), 0, 40);
  // The dock's rows are 40 and 41; at opacity 0.5 white composes to an alpha of about 128.
  c.set_opacity(c.dock_visual(), 0.5);

  ASSERT_EQ(c.compose(0.0), S_OK);
  EXPECT_EQ(alpha_at(c, 10, 20), 255);
  EXPECT_EQ(alpha_at(c, 17, 23), 255);
  EXPECT_EQ(alpha_at(c, 18, 23), 0);
  EXPECT_EQ(alpha_at(c, 7, 7), 255);  // flakes: 4 x 4 pixels cover 8 x 8
  EXPECT_EQ(alpha_at(c, 9, 9), 0);
  EXPECT_NEAR(alpha_at(c, 30, 41), 128, 1);

  // Hiding the dock and releasing the cap must both clear their pixels on the next compose.
  c.set_visible(c.dock_visual(), false);
  c.release_visual(cap);
  ASSERT_EQ(c.compose(0.0), S_OK);
  EXPECT_EQ(alpha_at(c, 30, 41), 0);
  EXPECT_EQ(alpha_at(c, 10, 20), 0);
}

TEST_F(LayeredCompositorTest, TwinkleCurvesRunFromTheCommitThatStartedThem) {
  LayeredCompositor c(gfx(), nullptr, 0, 0, 8, 8);
  ASSERT_TRUE(c.create_surface(c.dock_visual(), 8, 8).ok());
  const Result<DrawTarget> t = c.begin_draw(c.dock_visual());
  ASSERT_TRUE(t.ok());
  t->canvas->fill_rectangle({0, 0, 8, 8}, SolidBrush{{1, 1, 1, 1}});
  c.end_draw(c.dock_visual());
  OpacityCurve ramp;
  ramp.segments = {{0.0, 0.0, 1.0, 0.0, 0.0}};  // opacity = seconds since start
  c.set_opacity_animation(c.dock_visual(), ramp);
  ASSERT_EQ(c.commit(10.0), S_OK);  // no window: composed only
  // The curve starts at the commit time of 10.0, so the opacity is 0 there; at 10.25 it is 0.25,
  // about 64 of 255.
  EXPECT_EQ(alpha_at(c, 4, 4), 0);
  ASSERT_EQ(c.compose(10.25), S_OK);
  EXPECT_NEAR(alpha_at(c, 4, 4), 64, 1);
}

// The window gets only the box that changed, and a frame built that way box by box equals
// one composed whole from the same tree.
TEST_F(LayeredCompositorTest, SendsOnlyTheChangedBoxAndMatchesAWholeFrame) {
  ASSERT_TRUE(register_overlay_class(GetModuleHandleW(nullptr)).ok());
  const Result<HWND> hwnd = create_overlay_window(GetModuleHandleW(nullptr), PxRect{0, 0, 64, 48},
                                                  OverlayStyle::LayeredWindow);
  ASSERT_TRUE(hwnd.ok()) << hwnd.error().text;
  ShowWindow(*hwnd, SW_SHOWNOACTIVATE);
  // Keeps the cap's id so both compositors, built by the same lambda, can be changed in the same
  // way.
  struct Tree {
    VisualId cap = kNoVisual;
  };
  auto build = [](LayeredCompositor& c) {
    auto fill = [&](VisualId v, uint32_t w, uint32_t h, float shade) {
      ASSERT_TRUE(c.create_surface(v, w, h).ok());
      const Result<DrawTarget> t = c.begin_draw(v);
      ASSERT_TRUE(t.ok());
      t->canvas->fill_rectangle({0, 0, double(w), double(h)},
                                SolidBrush{{shade, shade, shade, shade}});
      c.end_draw(v);
    };
    Tree tree;
    tree.cap = *c.create_visual();
    fill(tree.cap, 8, 4, 1.0f);
    c.set_offset(tree.cap, 10, 20);
    EXPECT_TRUE(c.set_children(c.caps_visual(), std::vector<VisualId>{tree.cap}).ok());
    fill(c.flakes_visual(), 16, 12, 0.5f);  // 32 x 24 on screen, filtered
    fill(c.dock_visual(), 64, 2, 1.0f);
    c.set_offset(c.dock_visual(), 0, 40);
    return tree;
  };
  // Only this compositor has the window, so its commits go to the window and record last_cost.
  LayeredCompositor steps(gfx(), *hwnd, 0, 0, 64, 48);
  const Tree tree = build(steps);
  ASSERT_EQ(steps.commit(0.0), S_OK);
  EXPECT_EQ(steps.last_cost().pixels, 64 * 48);  // the first frame is whole
  ASSERT_EQ(steps.commit(0.0), S_OK);
  EXPECT_EQ(steps.last_cost().pixels, 0);  // nothing changed: nothing read or sent
  steps.set_offset(tree.cap, 30, 22);
  ASSERT_EQ(steps.commit(0.0), S_OK);
  // The cap moves from (10, 20) to (30, 22); the box covering both places runs x 10..38 and y
  // 20..26, 28 x 6 = 168 pixels.
  EXPECT_EQ(steps.last_cost().pixels, (38 - 10) * (26 - 20));  // where it was and where it is
  steps.set_opacity(steps.dock_visual(), 0.5);
  ASSERT_EQ(steps.commit(0.0), S_OK);
  // An opacity change dirties only the dock's 64 x 2 rows.
  EXPECT_EQ(steps.last_cost().pixels, 64 * 2);

  // Built in one go with the final offset and opacity and no window, its whole frame must equal
  // the one the box-by-box commits left.
  LayeredCompositor whole(gfx(), nullptr, 0, 0, 64, 48);
  const Tree same = build(whole);
  whole.set_offset(same.cap, 30, 22);
  whole.set_opacity(whole.dock_visual(), 0.5);
  ASSERT_EQ(whole.compose(0.0), S_OK);
  const auto a = steps.frame_pixels(), b = whole.frame_pixels();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
  DestroyWindow(*hwnd);
}

}  // namespace
}  // namespace glim::win
