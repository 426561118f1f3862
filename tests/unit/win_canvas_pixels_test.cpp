// The Direct2D canvas draws what the Cairo canvas draws: the reference scenes, drawn here
// through Direct2D into a layer and composed into a frame, against the pictures the Cairo
// canvas drew natively (glim-reference-pictures, found through GLIM_REFERENCE_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/reference_scenes.hpp"
#include "unit/win_test_support.hpp"
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"

namespace glim::win {
namespace {

std::optional<std::filesystem::path> reference_dir() {
  const char* dir = std::getenv("GLIM_REFERENCE_DIR");
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

// The scene as Direct2D draws it, read back from a composed frame.
reference::Picture draw_with_d2d(Gfx& gfx, size_t index, double scale) {
  const reference::Scene& scene = reference::scenes()[index];
  reference::Picture out;
  out.width = static_cast<uint32_t>(scene.width * scale);
  out.height = static_cast<uint32_t>(scene.height * scale);
  LayeredCompositor compositor(gfx, nullptr, 0, 0, out.width, out.height);
  const VisualId layer = compositor.objects_visual();
  EXPECT_TRUE(compositor.create_surface(layer, out.width, out.height).ok());
  const Result<DrawTarget> target = compositor.begin_draw(layer);
  EXPECT_TRUE(target.ok());
  if (target) EXPECT_TRUE(reference::draw_scene(index, *target->canvas, gfx.sprites, scale).ok());
  compositor.end_draw(layer);
  EXPECT_EQ(compositor.compose(0.0), S_OK);
  const auto pixels = compositor.frame_pixels();
  out.bgra.assign(pixels.begin(), pixels.end());
  return out;
}

using Direct2DCanvas = testing::SharedGfx;

TEST_F(Direct2DCanvas, DrawsTheReferenceScenesAsCairoDoes) {
  const auto dir = reference_dir();
  if (!dir) GTEST_SKIP() << "GLIM_REFERENCE_DIR is not set (scripts/test sets it)";
  Gfx& gfx = SharedGfx::gfx();
  // A device that cannot antialias is held to the aliased drawing of the same scene.
  const reference::Edges edges =
      gfx.traits.antialiasing ? reference::Edges::AsAsked : reference::Edges::Aliased;
  std::printf(
      "device: antialiasing %d, premultiplied gradients %d, layer opacity %d, sprite "
      "batch %d\n",
      gfx.traits.antialiasing, gfx.traits.premultiplied_gradients, gfx.traits.layer_opacity,
      gfx.sprite_batch ? 1 : 0);
  const auto scenes = reference::scenes();
  for (size_t i = 0; i < scenes.size(); ++i) {
    const reference::Scene& scene = scenes[i];
    if (std::string(scene.name) == "flakes_batch" && !gfx.sprite_batch) {
      // Without ID2D1DeviceContext3 the flakes go bitmap by bitmap; that is its own scene.
      std::printf("[ SKIPPED  ] %s: this device has no sprite batch\n", scene.name);
      continue;
    }
    if (scene.opacity_layer && !gfx.traits.layer_opacity) {
      std::printf("[ SKIPPED  ] %s: this device ignores layer opacity\n", scene.name);
      continue;
    }
    for (double scale : reference::kScales) {
      const std::string name = reference::file_name(scene, scale, edges);
      SCOPED_TRACE(name);
      const auto expected = reference::read_picture(*dir / name);
      ASSERT_TRUE(expected.has_value()) << "missing reference picture " << (*dir / name).string();
      const reference::Picture actual = draw_with_d2d(gfx, i, scale);
      const reference::Comparison c = reference::compare(*expected, actual);
      std::printf("%-22s %.4f agree, worst interior %d at (%d, %d)\n", name.c_str(), c.agreeing,
                  c.worst_interior, c.worst_x, c.worst_y);
      const bool ok = c.agreeing >= 0.99 && c.worst_interior <= 64;
      if (!ok) reference::write_picture(*dir / (name + ".d2d"), actual);
      EXPECT_GE(c.agreeing, 0.99);
      EXPECT_LE(c.worst_interior, 64) << "at " << c.worst_x << "," << c.worst_y;
    }
  }
}

}  // namespace
}  // namespace glim::win
