// Costs of the per-frame drawing decisions, measured against ports that draw nothing.
#include <benchmark/benchmark.h>

#include "../tests/unit/render_fakes.hpp"
#include "core/world.hpp"
#include "render/flakes.hpp"
#include "render/scene.hpp"
#include "render/snow_paths.hpp"

namespace glim {
namespace {

World busy_world() {
  Settings settings;
  World w(settings, 42);
  Rng rng(9);
  for (int i = 0; i < 3000; ++i) {
    Particle p;
    p.x = rng.range(0, 1920);
    p.y = rng.range(0, 1080);
    p.size = rng.range(0.9, 3.5);
    p.alpha = 0.8;
    p.kind = static_cast<ParticleKind>(i % 5);
    p.life = 0.2;
    w.particles.push_back(p);
  }
  for (uint64_t h = 1; h <= 12; ++h) {
    Surface cap(h, 40.0 * h, 80.0 * h, 900.0, 15.0, 8.0);
    for (size_t i = 0; i < cap.column_count(); ++i) {
      cap.heights[i] = cap.displayed[i] = std::min(cap.capacity(i), rng.range(2.0, 12.0));
    }
    w.caps.emplace(h, std::move(cap));
    w.window_order.push_back(h);
  }
  Surface dock(~uint64_t{0}, 0.0, 1040.0, 1920.0, 22.0, 0.0);
  for (size_t i = 0; i < dock.column_count(); ++i) dock.heights[i] = dock.displayed[i] = 8.0;
  w.docks.push_back(dock);
  return w;
}

void BM_FlakeSprites(benchmark::State& state) {
  const World w = busy_world();
  testing::CountingCanvas canvas;
  std::vector<Sprite> scratch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        draw_flakes(canvas, w.particles, {0, 0, 1920, 1080}, BitmapHandle{1, 128, 32}, scratch));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w.particles.size()));
}
BENCHMARK(BM_FlakeSprites);

void BM_CapOutline(benchmark::State& state) {
  const World w = busy_world();
  testing::CountingCanvas canvas;
  PathGeometry path;
  const Surface& cap = w.caps.at(1);
  for (auto _ : state) benchmark::DoNotOptimize(draw_surface_snow(canvas, cap, path));
}
BENCHMARK(BM_CapOutline);

// A frame where nothing changed: the steady cost of deciding that.
void BM_IdleOverlayFrame(benchmark::State& state) {
  World w = busy_world();
  w.particles.clear();
  Settings settings;
  testing::FakeCompositor comp;
  OverlayScene scene;
  SceneFrame frame;
  frame.world = &w;
  frame.settings = &settings;
  frame.monitor_width = 1920;
  frame.monitor_height = 1080;
  draw_overlay(scene, comp, frame);
  for (auto _ : state) {
    frame.now += 1.0 / 30.0;
    benchmark::DoNotOptimize(draw_overlay(scene, comp, frame));
  }
}
BENCHMARK(BM_IdleOverlayFrame);

}  // namespace
}  // namespace glim
