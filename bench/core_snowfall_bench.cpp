// World::step in two reference scenes, with a count of heap allocations during the timed
// steps (a warmed-up world must not allocate).
//
// calm:  two 1920x1080 monitors side by side, default settings, 12 window caps (six per
//        monitor, two of them partly covered), 2 taskbar docks; the pointer rests. Timed
//        after 60 simulated seconds at 30 frames per second.
// worst: four 2560x1440 monitors in a row, 30 caps (two partly covered per monitor) in the
//        lower half of the screens, 4 taskbar docks, a snow burst running (the highest spawn
//        rate), flake size 1.4 and wind 0.5, which keep about 6000 flakes in the air; the
//        pointer circles through the caps' snow at about 1900 units per second, stirring
//        flakes and brushing snow off. Timed after 60 simulated seconds.
//
// Run: cmake --preset release && cmake --build build/release -j2 --target glimcore_bench &&
//      build/release/bench/glimcore_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/world.hpp"

namespace {

std::atomic<uint64_t> g_allocations{0};

void* counted_alloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;
constexpr int kWarmupSteps = 1800;  // 60 simulated seconds
constexpr double kTaskbarHeight = 48.0;

struct Window {
  double x, y, w;
};

void add_cap(World& w, uint64_t handle, double left, double top, double width) {
  w.window_order.push_back(handle);
  w.tracks[handle] = WindowTrack{};
  w.caps.insert_or_assign(handle, Surface(handle, left, top, width, 15.0, 8.0));
}

// Adds the windows of one monitor at x offset ox, frontmost first. The second and fourth sit
// behind the first and third, whose frames cover part of their top edges.
void add_monitor_windows(World& w, double ox, const std::vector<Window>& windows,
                         uint64_t& next_handle) {
  for (size_t i = 0; i < windows.size(); ++i) {
    const Window& win = windows[i];
    const uint64_t handle = next_handle++;
    add_cap(w, handle, ox + win.x, win.y, win.w);
    if (i == 1 || i == 3) {
      const Window& front = windows[i - 1];
      Surface& cap = w.caps.at(handle);
      const double covered_to = ox + front.x + front.w;
      cap.spans = {{covered_to, cap.left + cap.width}};
    }
  }
}

void add_docks(World& w, double monitor_w, double monitor_h, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    w.docks.emplace_back(~uint64_t{i}, monitor_w * static_cast<double>(i),
                         monitor_h - kTaskbarHeight, monitor_w, 22.0, 0.0);
    w.docks.back().has_taskbar = true;
  }
}

World calm_scene() {
  World w(Settings{}, 0x5EED ^ 1766000000ull);
  w.set_regions(std::vector<Region>{{0.0, 0.0, 1920.0, 1080.0}, {1920.0, 0.0, 1920.0, 1080.0}});
  const std::vector<Window> windows = {{80.0, 90.0, 900.0},   {600.0, 240.0, 1000.0},
                                       {300.0, 520.0, 640.0}, {700.0, 610.0, 820.0},
                                       {1300.0, 60.0, 520.0}, {1100.0, 800.0, 700.0}};
  uint64_t handle = 0x10000;
  add_monitor_windows(w, 0.0, windows, handle);
  add_monitor_windows(w, 1920.0, windows, handle);
  add_docks(w, 1920.0, 1080.0, 2);
  return w;
}

World worst_scene() {
  Settings settings;
  settings.flakeSize = 1.4;
  settings.snowfall = 1.0;
  settings.wind = 0.5;
  World w(settings, 0x5EED ^ 1766000001ull);
  w.burst_until = 1e9;
  std::vector<Region> regions;
  for (int i = 0; i < 4; ++i) regions.push_back({2560.0 * i, 0.0, 2560.0, 1440.0});
  w.set_regions(regions);
  const std::vector<Window> eight = {{80.0, 700.0, 1100.0},  {700.0, 820.0, 1200.0},
                                     {300.0, 1000.0, 800.0}, {900.0, 1100.0, 1000.0},
                                     {1500.0, 560.0, 900.0}, {1400.0, 1200.0, 1000.0},
                                     {100.0, 1250.0, 700.0}, {1900.0, 900.0, 600.0}};
  const std::vector<Window> seven(eight.begin(), eight.end() - 1);
  uint64_t handle = 0x20000;
  add_monitor_windows(w, 0.0, eight, handle);
  add_monitor_windows(w, 2560.0, eight, handle);
  add_monitor_windows(w, 5120.0, seven, handle);
  add_monitor_windows(w, 7680.0, seven, handle);
  add_docks(w, 2560.0, 1440.0, 4);
  return w;
}

// The worst scene's pointer: circles of radius 300 through the first monitor's caps, once a
// second.
Vec2 circling(double t) {
  constexpr double kTau = 6.283185307179586;
  return {1000.0 + 300.0 * std::cos(kTau * t), 800.0 + 300.0 * std::sin(kTau * t)};
}

void run(benchmark::State& state, World w, bool moving) {
  double t = 0.0;
  auto step = [&] {
    t += kFrame;
    const Vec2 p = moving ? circling(t) : Vec2{960.0, 540.0};
    w.step(kFrame, p.x, p.y, t);
    w.clear_changed();
  };
  for (int i = 0; i < kWarmupSteps; ++i) step();

  double particles = 0.0;
  double flakes = 0.0;
  // Counted around the step alone: the benchmark loop itself may allocate.
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    step();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    particles += static_cast<double>(w.particles.size());
    benchmark::ClobberMemory();
  }
  for (const Particle& p : w.particles) flakes += p.kind == ParticleKind::Flake ? 1.0 : 0.0;

  const double steps = static_cast<double>(state.iterations());
  state.counters["particles"] = particles / steps;  // mean over the timed steps
  state.counters["flakes_end"] = flakes;
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["sim_s"] = steps * kFrame;
}

void BM_StepCalm(benchmark::State& state) { run(state, calm_scene(), false); }
void BM_StepWorst(benchmark::State& state) { run(state, worst_scene(), true); }

BENCHMARK(BM_StepCalm)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StepWorst)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
}  // namespace glim
