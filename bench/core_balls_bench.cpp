// The snowball pass: 15 free balls rolling into each other and 5 wobbling snowmen on two
// taskbar docks, stepped at 30 frames per second (four 120 Hz substeps a frame). The same
// world without balls is the baseline; the difference is what the balls cost a step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;
// Every this many frames the balls and the snow go back to their start, so the balls keep
// rolling, colliding and wobbling instead of coming to rest.
constexpr int kResetEvery = 8;

World dock_world() {
  Settings settings;
  settings.snowing = false;
  World w(settings, 0x5EED);
  for (uint64_t i = 0; i < 2; ++i) {
    Surface dock(~i, 1920.0 * static_cast<double>(i), 1040.0, 1920.0, 22.0, 0.0);
    dock.has_taskbar = true;
    dock.prefill();
    w.docks.push_back(dock);
  }
  w.next_auto_ball = 1e12;
  w.next_plow_check = 1e12;
  return w;
}

World ball_world() {
  World w = dock_world();
  // Five snowmen, wobbling.
  for (int s = 0; s < 5; ++s) {
    const size_t dock = static_cast<size_t>(s % 2);
    const double x = w.docks[dock].left + 250.0 + 330.0 * s;
    const uint32_t base = w.new_ball(x, w.docks[dock].snow_top(x).y - 14.0, 15.0, dock);
    const uint32_t mid = w.new_ball(x, 0.0, 11.0, dock);
    const uint32_t head = w.new_ball(x, 0.0, 8.0, dock);
    w.ball(base).above = mid;
    w.ball(mid).below = base;
    w.ball(mid).above = head;
    w.ball(head).below = mid;
    w.ball(base).lean_vel = 2.0;
    w.restack(base);
  }
  // Fifteen free balls, in pairs rolling towards each other.
  for (int i = 0; i < 15; ++i) {
    const size_t dock = static_cast<size_t>(i % 2);
    const double x = w.docks[dock].left + 120.0 + 110.0 * i + (i % 3 == 0 ? 0.0 : 12.0);
    const double r = 5.0 + static_cast<double>(i % 4) * 2.5;
    const uint32_t id = w.new_ball(x, w.docks[dock].snow_top(x).y - r + 1.0, r, dock);
    w.ball(id).vx = (i % 2 == 0) ? 160.0 : -140.0;
  }
  return w;
}

void run(benchmark::State& state, World w) {
  const World start = w;
  double t = 0.0;
  int frame = 0;
  for (auto _ : state) {
    if (++frame == kResetEvery) {
      frame = 0;
      w.balls = start.balls;
      w.docks = start.docks;
    }
    t += kFrame;
    w.step(kFrame, 3000.0, 200.0, t);
    w.clear_changed();
    benchmark::ClobberMemory();
  }
}

void BM_WorldStepBalls(benchmark::State& state) { run(state, ball_world()); }
BENCHMARK(BM_WorldStepBalls);

void BM_WorldStepNoBalls(benchmark::State& state) { run(state, dock_world()); }
BENCHMARK(BM_WorldStepNoBalls);

}  // namespace
}  // namespace glim
