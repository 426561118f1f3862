// The desktop sync on a busy desktop: 60 windows, 30 of them big enough for snow, across two
// monitors, with snow on every cap. Idle (nothing moves) and with one window being dragged.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/rng.hpp"
#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kScanGap = 1.0 / 30.0;
constexpr size_t kWindows = 60;

// Frontmost first; every other window is small (a tool window, a notification).
std::vector<WindowSample> busy_desktop() {
  Rng rng(42);
  std::vector<WindowSample> out;
  for (size_t i = 0; i < kWindows; ++i) {
    const bool big = i % 2 == 0;
    WindowSample s;
    s.handle = 0x10000 + i;
    s.width = big ? rng.range(400.0, 1400.0) : rng.range(100.0, 150.0);
    s.height = big ? rng.range(300.0, 900.0) : rng.range(50.0, 70.0);
    s.x = rng.range(0.0, 3840.0 - s.width);
    s.y = rng.range(40.0, 1040.0 - s.height);
    s.ledge_top = s.y;
    s.corner_radius = 8.0;
    s.big = big;
    s.eligible = big;
    out.push_back(s);
  }
  return out;
}

// A world that has seen the desktop since start-up, so every cap carries its first layer.
World synced_world(const DesktopScan& scan) {
  World w(Settings{}, 0x5EED);
  w.sync_windows(scan);
  return w;
}

void BM_SyncWindowsIdle(benchmark::State& state) {
  DesktopScan scan;
  scan.samples = busy_desktop();
  scan.now = 100.0;
  World w = synced_world(scan);
  for (auto _ : state) {
    scan.now += kScanGap;
    w.sync_windows(scan);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SyncWindowsIdle);

// The frontmost big window is dragged back and forth at 300 px/s: its snow sloshes, spills
// and sheds, and the caps behind it are uncovered and covered as it passes.
void BM_SyncWindowsOneDragged(benchmark::State& state) {
  DesktopScan scan;
  scan.samples = busy_desktop();
  scan.now = 100.0;
  World w = synced_world(scan);
  WindowSample& dragged = scan.samples.front();
  const std::vector<double> snow = w.caps.at(dragged.handle).heights;
  double step = 10.0;
  uint64_t n = 0;
  for (auto _ : state) {
    if ((++n & 63) == 0) {
      // Turn round, with fresh snow so there is always something to slosh.
      step = -step;
      w.caps.at(dragged.handle).heights = snow;
    }
    dragged.x += step;
    scan.now += kScanGap;
    // The thrown snow would be moved and landed by the frame step; here it is simply dropped.
    w.particles.clear();
    w.sync_windows(scan);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SyncWindowsOneDragged);

}  // namespace
}  // namespace glim
