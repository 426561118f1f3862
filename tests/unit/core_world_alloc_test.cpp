// A warmed-up world steps without touching the heap: the per-step passes reuse their lists.
// The replaced global allocation functions count only while a test asks them to.
#include <gtest/gtest.h>

#include "core/world.hpp"
#include "core_world_fixtures.hpp"
#include "support/counting_new.hpp"

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;

using counting_new::allocations_while;

// Snowballs rolling and colliding, a snowman, and a plow driving through the dock's snow.
TEST(WorldAllocation, BallsAndThePlowStepWithoutAllocating) {
  World w(fixtures::quiet_settings(), 7);
  w.next_gust = 1e9;
  w.next_plow_check = 1e9;
  w.next_auto_ball = 1e9;
  Surface& dock = fixtures::add_dock(w, 0.0, 1000.0, 1600.0);
  std::fill(dock.heights.begin(), dock.heights.end(), 6.0);
  w.build_snowman();
  for (double x : {300.0, 340.0, 900.0}) {
    Ball& b = w.ball(w.new_ball(x, dock.snow_top(x).y - 5.0, 6.0, 0));
    b.vx = x < 600.0 ? 80.0 : -60.0;
  }
  w.start_plow();
  ASSERT_TRUE(w.plow);

  double t = 0.0;
  auto run = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      t += kFrame;
      w.step(kFrame, -500.0, -500.0, t);
      w.clear_changed();
    }
  };
  run(30);
  EXPECT_EQ(allocations_while([&] { run(30); }), 0u);
  ASSERT_TRUE(w.plow);
  EXPECT_GE(w.balls.size(), 4u);
}

}  // namespace
}  // namespace glim
