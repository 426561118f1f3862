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

#include <cmath>
#include <vector>

#include "core/world.hpp"
#include "support/counting_new.hpp"
#include "support/snowfall_scenes.hpp"

namespace glim {
namespace {

using scenes::kFrame;
constexpr int kWarmupSteps = 1800;  // 60 simulated seconds
void run(benchmark::State& state, World w, bool moving) {
  double t = 0.0;
  auto step = [&] {
    t += kFrame;
    const Vec2 p = moving ? scenes::worst_pointer(t) : scenes::calm_pointer(t);
    w.step(kFrame, p.x, p.y, t);
    w.clear_changed();
  };
  for (int i = 0; i < kWarmupSteps; ++i) step();

  double particles = 0.0;
  double flakes = 0.0;
  // Counted around the step alone: the benchmark loop itself may allocate.
  uint64_t allocations = 0;
  for (auto _ : state) {
    allocations += counting_new::allocations_while(step);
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

void BM_StepCalm(benchmark::State& state) { run(state, scenes::calm_scene(), false); }
void BM_StepWorst(benchmark::State& state) { run(state, scenes::worst_scene(), true); }

BENCHMARK(BM_StepCalm)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StepWorst)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace
}  // namespace glim
