// Hot loops of the snow world: surface upkeep and the empty-sky frame step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/surface.hpp"
#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;

// A 1920-unit window cap (640 columns) with a rough drift on it.
Surface rough_cap() {
  Surface s(0x10, 0.0, 300.0, 1920.0, 15.0, 8.0);
  s.prefill();
  for (size_t i = 0; i < s.column_count(); i += 37) s.deposit(s.column_center(i), 12.0, 2.2, Texture::Uneven);
  return s;
}

void BM_SurfaceSettleAndEase(benchmark::State& state) {
  Surface s = rough_cap();
  uint64_t frame = 0;
  for (auto _ : state) {
    // Keep the drift rough so every pass has real work to do.
    if ((++frame & 63) == 0) s.deposit(s.column_center(frame % 640), 8.0, 2.2, Texture::Uneven);
    s.settle(kFrame);
    benchmark::DoNotOptimize(s.ease_display(kFrame));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SurfaceSettleAndEase);

// No regions (so no flakes), 20 caps of 800 units and 2 docks of 1920 units, all snowy.
World empty_sky_world() {
  World w(Settings{}, 0x5EED);
  for (uint64_t i = 0; i < 20; ++i) {
    const uint64_t handle = 0x1000 + i;
    const double left = 40.0 * static_cast<double>(i);
    const double top = 100.0 + 40.0 * static_cast<double>(i);
    Surface cap(handle, left, top, 800.0, 15.0, 8.0);
    cap.prefill();
    w.caps.insert_or_assign(handle, cap);
    w.window_order.push_back(handle);
    WindowTrack track;
    track.pos = Vec2{left, top};
    track.size = Vec2{800.0, 500.0};
    w.tracks.insert_or_assign(handle, track);
  }
  for (uint64_t i = 0; i < 2; ++i) {
    Surface dock(~i, 1920.0 * static_cast<double>(i), 1040.0, 1920.0, 22.0, 0.0);
    dock.has_taskbar = true;
    dock.prefill();
    w.docks.push_back(dock);
  }
  return w;
}

void BM_WorldStepEmptySky(benchmark::State& state) {
  World w = empty_sky_world();
  double t = 0.0;
  for (auto _ : state) {
    t += kFrame;
    w.step(kFrame, 600.0, 500.0, t);
    w.clear_changed();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WorldStepEmptySky);

}  // namespace
}  // namespace glim
