// One frame of the flakes, dock and caps layers drawn with Cairo into the software
// compositor's surfaces: the Linux side of the Direct2D frame measured by glimwin_frame_bench.
#include <benchmark/benchmark.h>

#include "render/sprites.hpp"
#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"
#include "support/frame_worlds.hpp"

namespace glim {
namespace {

void BM_CairoFrame(benchmark::State& state, bench::FrameKind kind) {
  CairoBitmapStore bitmaps;
  Result<SpriteBitmaps> made = create_sprite_bitmaps(bitmaps);
  if (!made.ok()) {
    state.SkipWithError("sprites");
    return;
  }
  const SpriteBitmaps sprites = *made;
  World world = bench::frame_world(kind);
  Settings settings = world.config;
  SoftCompositor compositor(&bitmaps);
  OverlayScene scene;
  SceneFrame frame = bench::frame_of(world, settings, sprites.atlas);
  bench::repaint_frame(world, scene, compositor, frame);  // surfaces allocated once
  for (auto _ : state) {
    const FrameReport r = bench::repaint_frame(world, scene, compositor, frame);
    benchmark::DoNotOptimize(r.cap_repaints);
  }
}
BENCHMARK_CAPTURE(BM_CairoFrame, calm, bench::FrameKind::Calm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CairoFrame, worst, bench::FrameKind::Worst)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glim
