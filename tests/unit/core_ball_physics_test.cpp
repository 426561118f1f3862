#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "core/world.hpp"
#include "core_world_fixtures.hpp"

namespace glim {
namespace {

constexpr double kH = 1.0 / 120.0;  // one step of this length runs exactly one substep
constexpr double kFrame = 1.0 / 30.0;
constexpr double kPi = std::numbers::pi;

using fixtures::add_cap;
using fixtures::add_dock;
using fixtures::quiet_settings;
using fixtures::Taskbar;

bool exists(const World& w, uint32_t id) {
  for (const Ball& b : w.balls) {
    if (b.id == id) return true;
  }
  return false;
}

size_t count(const World& w, ParticleKind kind) {
  size_t n = 0;
  for (const Particle& p : w.particles) n += p.kind == kind ? 1 : 0;
  return n;
}

// A ball resting on the snow of a surface at x.
uint32_t resting_on(World& w, const Surface& s, double x, double r, size_t dock = 0) {
  return w.new_ball(x, s.snow_top(x).y - r + 1.0, r, dock);
}

// One step with the pointer parked far away.
void substep(World& w) { w.step(kH, -5000.0, -5000.0, w.clock); }

TEST(BallPhysics, BouncesOnlyOnABareScreenBottomAbove220) {
  struct Case {
    const char* what;
    bool taskbar;
    bool on_cap;
    double v0;
  };
  const Case cases[] = {
      {"bare, fast", false, false, 212.0},    // 222.8 on impact
      {"bare, slow", false, false, 208.0},    // 218.8
      {"bare, hard", false, false, 600.0},    // bounces and puffs
      {"taskbar, hard", true, false, 600.0},  // never bounces
      {"cap, hard", true, true, 600.0},
  };
  for (const Case& c : cases) {
    World w(quiet_settings(), 3);
    add_dock(w, 0.0, 1000.0, 1000.0, c.taskbar ? Taskbar::Yes : Taskbar::No);
    add_cap(w, 9, 100.0, 500.0, 400.0);
    const double level = c.on_cap ? 501.0 : 1001.0;
    const uint32_t id = w.new_ball(300.0, level - 6.0 - 0.2, 6.0, 0);
    w.ball(id).flying = true;
    w.ball(id).vy = c.v0;
    w.ball(id).vx = 50.0;
    substep(w);

    const double v = c.v0 + 1300.0 * kH;
    const bool bounce = !c.taskbar && v > 220.0;
    const bool hard = v > 250.0;
    const Ball& b = w.ball(id);
    EXPECT_EQ(b.y, level - 6.0) << c.what;
    EXPECT_EQ(b.flying, bounce) << c.what;
    EXPECT_EQ(b.vy, bounce ? -0.3 * v : 0.0) << c.what;
    EXPECT_EQ(b.pop, hard ? std::min(v / 700.0, 1.0) : 0.0) << c.what;
    EXPECT_EQ(count(w, ParticleKind::Puff), hard ? static_cast<size_t>(v / 120.0) + 2 : 0u)
        << c.what;
    if (!bounce) {
      EXPECT_EQ(b.cap, c.on_cap ? std::optional<uint64_t>(9u) : std::nullopt) << c.what;
    }
    EXPECT_DOUBLE_EQ(b.lean_vel, 0.004 * 50.0 * 0.99584200184511) << c.what;
  }
}

TEST(BallPhysics, ABallFromACapSplatsIntoClumpsAndAThrownOneLandsWhole) {
  for (double r : {5.0, 7.5, 10.0, 21.0}) {
    World w(quiet_settings(), 5);
    Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
    const uint32_t id = w.new_ball(300.0, 1001.0 - r - 0.2, r, 0);
    w.ball(id).flying = true;
    w.ball(id).from_cap = true;
    w.ball(id).vy = 300.0;
    substep(w);
    EXPECT_FALSE(exists(w, id)) << r;
    EXPECT_EQ(count(w, ParticleKind::Clump), static_cast<size_t>(std::floor(0.9 * r)) + 3) << r;
    EXPECT_EQ(count(w, ParticleKind::Puff),
              static_cast<size_t>(std::clamp(std::floor(r), 6.0, 18.0)))
        << r;
    double snow = 0.0;
    for (double h : dock.heights) snow += h;
    EXPECT_GT(snow, 0.0) << r;
    EXPECT_TRUE(dock.changed) << r;
    for (const Particle& p : w.particles) {
      if (p.kind != ParticleKind::Clump) continue;
      EXPECT_LT(p.vy, 0.0) << r;  // the fan points upwards
      EXPECT_NEAR(p.amount, kPi * r * r * 0.8 / 3.0 * 0.45 / (std::floor(0.9 * r) + 3), 1e-12);
    }
  }

  World w(quiet_settings(), 5);
  add_dock(w, 0.0, 1000.0, 1000.0);
  const uint32_t id = w.new_ball(300.0, 1001.0 - 8.0 - 0.2, 8.0, 0);
  w.ball(id).flying = true;
  w.ball(id).vy = 300.0;
  substep(w);
  ASSERT_TRUE(exists(w, id));
  EXPECT_FALSE(w.ball(id).flying);
  EXPECT_EQ(count(w, ParticleKind::Clump), 0u);
}

TEST(BallPhysics, RollsOnlyWhenTheSlopeBeatsTheFriction) {
  struct Case {
    const char* what;
    double uphill;  // snow in the column to the left of the ball
    bool rolls;
  };
  // r 6 measures the slope over the neighbouring columns: g = uphill / 6.
  for (const Case& c : {Case{"gentle", 5.0, false}, Case{"steep", 20.0, true}}) {
    World w(quiet_settings(), 1);
    Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
    dock.heights[99] = c.uphill;
    const uint32_t id = resting_on(w, dock, dock.column_center(100), 6.0);
    const double x0 = w.ball(id).x;
    // Substeps run only while something moves: a nudge of 1 unit per second starts them.
    w.ball(id).vx = 1.0;
    substep(w);  // one: the avalanching drift flattens quickly
    EXPECT_EQ(w.ball(id).vx > 0.0, c.rolls) << c.what;
    EXPECT_EQ(w.ball(id).x > x0, c.rolls) << c.what;
    if (!c.rolls) {
      EXPECT_FALSE(w.ball(id).flying);
    }
  }
}

TEST(BallPhysics, ARollingBallBrakesAndStopsBelowFourUnitsPerSecond) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  const uint32_t id = resting_on(w, dock, 300.0, 6.0);
  w.ball(id).vx = 100.0;
  double v = 100.0;
  double x = 300.0;
  for (int i = 0; i < 22; ++i) {
    substep(w);
    v -= 520.0 * kH;
    x += v * kH;
  }
  EXPECT_DOUBLE_EQ(w.ball(id).vx, v);  // 4.67: still rolling
  EXPECT_NEAR(w.ball(id).x, x, 1e-9);
  EXPECT_NEAR(w.ball(id).roll, (x - 300.0) / 6.0, 1e-9);
  substep(w);
  EXPECT_EQ(w.ball(id).vx, 0.0);
  EXPECT_EQ(w.ball(id).x, x);
  // Nothing moves now: the substeps stop and the world can go quiet.
  substep(w);
  EXPECT_EQ(w.substep_acc, 0.0);
}

TEST(BallPhysics, RollingThroughDeepSnowGathersIt) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  dock.heights.assign(dock.heights.size(), 4.0);
  const uint32_t id = resting_on(w, dock, 300.0, 6.0);
  w.ball(id).vx = 300.0;
  substep(w);
  const Ball& b = w.ball(id);
  EXPECT_GT(b.r, 6.0);
  EXPECT_LT(b.vx, 300.0 - 520.0 * kH);  // deeper snow brakes harder
  EXPECT_TRUE(dock.changed);
}

TEST(BallPhysics, LeavingACapEdgeOrSpanNudgesTheBallOverAndItSplatsBelow) {
  struct Case {
    const char* what;
    double x;
    std::vector<std::pair<double, double>> spans;
  };
  const Case cases[] = {
      {"past the last two units", 297.99, {{100.0, 300.0}}},
      {"into a covered part", 199.99, {{100.0, 200.0}, {250.0, 300.0}}},
  };
  for (const Case& c : cases) {
    World w(quiet_settings(), 2);
    add_dock(w, 0.0, 1000.0, 1000.0);
    Surface& cap = add_cap(w, 4, 100.0, 500.0, 200.0);
    cap.spans = c.spans;
    const uint32_t id = resting_on(w, cap, c.x, 6.0);
    w.ball(id).cap = 4u;
    w.ball(id).vx = 10.0;
    substep(w);
    const Ball& b = w.ball(id);
    EXPECT_TRUE(b.flying) << c.what;
    EXPECT_TRUE(b.from_cap) << c.what;
    EXPECT_EQ(b.vx, 30.0) << c.what;
    for (int i = 0; i < 200 && exists(w, id); ++i) substep(w);
    EXPECT_FALSE(exists(w, id)) << c.what;
    EXPECT_GT(count(w, ParticleKind::Clump), 0u) << c.what;
  }
}

TEST(BallPhysics, LosingItsSurfaceMakesABallFall) {
  World w(quiet_settings(), 2);
  Surface& cap = add_cap(w, 4, 100.0, 500.0, 400.0);
  const uint32_t on_cap = resting_on(w, cap, 300.0, 6.0);
  w.ball(on_cap).cap = 4u;
  const uint32_t on_dock = w.new_ball(300.0, 990.0, 6.0, 3);  // dock index 3 does not exist
  cap.hidden = true;
  w.ball(w.new_ball(900.0, 100.0, 5.0, 0)).flying = true;  // something moving runs the substeps
  substep(w);
  EXPECT_TRUE(w.ball(on_cap).flying);
  EXPECT_TRUE(w.ball(on_cap).from_cap);
  EXPECT_TRUE(w.ball(on_dock).flying);
  EXPECT_FALSE(w.ball(on_dock).from_cap);
}

// A full-screen program hides the dock; its snow and the snowman on it wait for it to return,
// however busy the rest of the world is meanwhile.
TEST(BallPhysics, ASnowmanOnAHiddenDockWaitsForItToReturn) {
  World w(quiet_settings(), 2);
  add_dock(w, 0.0, 1000.0, 1000.0);
  w.build_snowman();
  ASSERT_EQ(w.balls.size(), 3u);
  const std::vector<Ball> before = w.balls;
  w.docks[0].hidden = true;
  for (int i = 0; i < 240; ++i) {
    if (i % 60 == 0) w.ball(w.new_ball(2000.0, 100.0, 5.0, 0)).flying = true;  // keeps substeps on
    substep(w);
  }
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(exists(w, before[k].id)) << k;
    const Ball& b = w.ball(before[k].id);
    EXPECT_FALSE(b.flying) << k;
    EXPECT_EQ(b.x, before[k].x) << k;
    EXPECT_EQ(b.y, before[k].y) << k;
  }
  w.docks[0].hidden = false;
  for (int i = 0; i < 60; ++i) substep(w);
  EXPECT_FALSE(w.ball(before[0].id).flying);
  EXPECT_TRUE(w.is_supported(w.ball(before[2].id)));
}

TEST(BallPhysics, AFallingBallIsRemovedThreeRadiiBelowTheFloor) {
  for (const auto& [start, removed] : {std::pair{-0.05, true}, std::pair{-0.2, false}}) {
    World w(quiet_settings(), 1);
    const uint32_t id = w.new_ball(300.0, w.floor + 3.0 * 8.0 + start, 8.0, 0);
    w.ball(id).flying = true;
    // The pointer rests on it, so the hover test names it before it falls out.
    w.step(kH, 300.0, w.ball(id).y, w.clock);
    EXPECT_EQ(exists(w, id), !removed) << start;
    EXPECT_EQ(w.hover.has_value(), !removed) << start;  // never a ball that is gone
  }

  // A whole stack goes with its base.
  World w(quiet_settings(), 1);
  const uint32_t base = w.new_ball(300.0, w.floor + 30.0, 10.0, 0);
  const uint32_t top = w.new_ball(300.0, 0.0, 6.0, 0);
  w.ball(base).above = top;
  w.ball(top).below = base;
  w.ball(base).flying = true;
  substep(w);
  EXPECT_TRUE(w.balls.empty());
}

TEST(BallPhysics, AHeldBallRidesOnTheSnowAndGathersItWhenDraggedSideways) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  dock.heights.assign(dock.heights.size(), 5.0);
  const uint32_t id = resting_on(w, dock, 300.0, 6.0);
  w.pointer = Vec2{300.0, w.ball(id).y};
  ASSERT_TRUE(w.grab_at(300.0, w.ball(id).y));
  // Pull down into the dock and across it.
  for (int i = 0; i < 30; ++i) {
    w.step(kH, 300.0 + 4.0 * i, 1100.0, w.clock);
    const Ball& b = w.ball(id);
    EXPECT_LE(b.vy, 0.0) << i;
    // On the snow as it was before this substep's gathering lowered it.
    const double rest = dock.snow_top(b.x).y - b.r + 1.0;
    EXPECT_LE(b.y, rest + 1e-9) << i;
    EXPECT_GT(b.y, rest - 0.5) << i;
  }
  EXPECT_GT(w.ball(id).r, 6.0);
  EXPECT_TRUE(w.ball(id).held);

  // Never more than 200 units below the floor.
  World deep(quiet_settings(), 1);
  const uint32_t ball = deep.new_ball(300.0, 1900.0, 6.0, 0);
  deep.ball(ball).held = true;
  deep.drag = ball;
  for (int i = 0; i < 120; ++i) deep.step(kH, 300.0, 9000.0, deep.clock);
  EXPECT_EQ(deep.ball(ball).y, deep.floor + 200.0);
  EXPECT_EQ(deep.ball(ball).vy, 0.0);
}

TEST(BallPhysics, AFallingBallLandsOnAStackBelowIt) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  const uint32_t base = resting_on(w, dock, 300.0, 10.0);
  const Ball& b = w.ball(base);
  const uint32_t drop = w.new_ball(302.0, b.y - b.r - 7.0 - 4.0, 7.0, 0);
  w.ball(drop).flying = true;
  w.ball(drop).vy = 100.0;
  substep(w);
  EXPECT_EQ(w.stack_of(base), (std::vector<uint32_t>{base, drop}));
  EXPECT_FALSE(w.ball(drop).flying);
}

// A ball rolling at v0 into a resting stack of the given radii, on bare dock snow.
struct Crash {
  World w{quiet_settings(), 4};
  uint32_t mover = 0;
  std::vector<uint32_t> struck;

  Crash(double mover_r, double v0, std::vector<double> radii) {
    Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
    for (double r : radii) {
      const uint32_t id =
          struck.empty() ? resting_on(w, dock, 500.0, r) : w.new_ball(500.0, 0, r, 0);
      if (!struck.empty()) {
        w.ball(struck.back()).above = id;
        w.ball(id).below = struck.back();
      }
      struck.push_back(id);
    }
    w.restack(struck[0]);
    mover = resting_on(w, dock, 500.0 - 0.92 * (mover_r + radii[0]), mover_r);
    w.ball(mover).vx = v0;
  }
};

TEST(BallPhysics, FastPushesStackSmallBallsAndKnockHeadsOff) {
  // The mover loses 520/120 to friction before it hits.
  const double brake = 520.0 * kH;
  struct Case {
    const char* what;
    double mover_r;
    double v0;
    std::vector<double> struck;
    bool stacked;
    bool head_off;
  };
  const Case cases[] = {
      {"small into big above 120", 6.0, 125.0, {12.0}, true, false},
      {"small into big at 120", 6.0, 120.0 + brake, {12.0}, false, false},
      {"big into small", 12.0, 200.0, {11.0}, false, false},
      {"onto a pair", 6.0, 200.0, {14.0, 10.0}, true, false},
      {"into a snowman above 260", 6.0, 266.0, {15.0, 11.0, 8.0}, false, true},
      {"into a snowman at 260", 6.0, 260.0 + brake, {15.0, 11.0, 8.0}, false, false},
  };
  for (const Case& c : cases) {
    Crash crash(c.mover_r, c.v0, c.struck);
    World& w = crash.w;
    substep(w);
    EXPECT_EQ(w.ball(crash.mover).below.has_value(), c.stacked) << c.what;
    const Ball& head = w.ball(crash.struck.back());
    EXPECT_EQ(head.flying, c.head_off) << c.what;
    if (c.head_off) {
      EXPECT_FALSE(head.below) << c.what;
      EXPECT_FALSE(w.ball(crash.struck[1]).above) << c.what;
      EXPECT_EQ(head.vy, -220.0) << c.what;
      EXPECT_EQ(head.vx, 40.0 + 0.6 * (c.v0 - brake)) << c.what;
      EXPECT_EQ(w.stack_of(crash.struck[0]).size(), 2u) << c.what;
    }
    if (!c.stacked) {
      // The impulse: momentum kept, the struck stack set moving.
      const double ma = std::pow(c.mover_r, 3.0), mb = std::pow(c.struck[0], 3.0);
      const double v = c.v0 - brake;
      EXPECT_NEAR(ma * w.ball(crash.mover).vx + mb * w.ball(crash.struck[0]).vx, ma * v, 1e-6)
          << c.what;
      EXPECT_GT(w.ball(crash.struck[0]).vx, 0.0) << c.what;
    }
  }
}

TEST(BallPhysics, CollisionsNeedTheSameSurface) {
  struct Case {
    const char* what;
    std::optional<uint64_t> cap_a, cap_b;
    size_t dock_a, dock_b;
    bool collide;
  };
  const Case cases[] = {
      {"same cap, different docks", 4u, 4u, 0, 1, true},
      {"different caps", 4u, 5u, 0, 0, false},
      {"cap and dock", 4u, std::nullopt, 0, 0, false},
      {"same dock", std::nullopt, std::nullopt, 0, 0, true},
      {"different docks", std::nullopt, std::nullopt, 0, 1, false},
  };
  for (const Case& c : cases) {
    World w(quiet_settings(), 1);
    add_dock(w, 0.0, 1000.0, 1000.0);
    add_dock(w, 0.0, 1000.0, 1000.0);
    add_cap(w, 4, 0.0, 1000.0, 1000.0);
    add_cap(w, 5, 0.0, 1000.0, 1000.0);
    const uint32_t a = w.new_ball(300.0, 995.0, 6.0, c.dock_a);
    const uint32_t b = w.new_ball(310.0, 995.0, 6.0, c.dock_b);
    w.ball(a).cap = c.cap_a;
    w.ball(b).cap = c.cap_b;
    w.ball(a).vx = 60.0;
    substep(w);
    EXPECT_EQ(w.ball(b).vx > 0.0, c.collide) << c.what;
  }
}

TEST(BallPhysics, WobbleDiesDownToExactlyZero) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  const uint32_t base = resting_on(w, dock, 300.0, 12.0);
  const uint32_t top = w.new_ball(300.0, 0.0, 8.0, 0);
  w.ball(base).above = top;
  w.ball(top).below = base;
  w.ball(base).lean_vel = 3.0;
  w.restack(base);
  substep(w);
  EXPECT_NE(w.ball(base).lean, 0.0);
  EXPECT_EQ(w.ball(top).x, w.ball(base).x + w.ball(base).lean);
  for (int i = 0; i < 300; ++i) w.step(kFrame, -5000.0, -5000.0, w.clock);
  EXPECT_EQ(w.ball(base).lean, 0.0);
  EXPECT_EQ(w.ball(base).lean_vel, 0.0);
  EXPECT_TRUE(w.is_quiescent());
}

TEST(BallPhysics, RestingBallsFollowTheSnowWhenNothingMoves) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1000.0, 1000.0);
  dock.heights.assign(dock.heights.size(), 6.0);
  const auto ids =
      std::vector<uint32_t>{resting_on(w, dock, 300.0, 8.0), w.new_ball(300.0, 0, 5.0, 0)};
  w.ball(ids[0]).above = ids[1];
  w.ball(ids[1]).below = ids[0];
  w.restack(ids[0]);
  dock.heights.assign(dock.heights.size(), 2.0);  // melted under it
  w.substep_acc = 0.05;
  w.step(kFrame, -5000.0, -5000.0, w.clock);
  EXPECT_EQ(w.substep_acc, 0.0);  // no substeps ran
  const Ball& base = w.ball(ids[0]);
  EXPECT_NEAR(base.y, 1000.0 - 2.0 - 8.0 + 1.0, 0.05);  // less what melted this frame
  EXPECT_EQ(base.y, dock.snow_top(base.x).y - 8.0 + 1.0);
  EXPECT_EQ(w.ball(ids[1]).y, base.y - 8.0 - 0.78 * 5.0);
}

TEST(BallPhysics, AMovingBallFinishesItsMotionWhenBallsAreSwitchedOff) {
  for (const bool dock_snow_off : {false, true}) {
    World w(quiet_settings(), 1);
    add_dock(w, 0.0, 1000.0, 1000.0);
    const uint32_t id = w.new_ball(300.0, 700.0, 6.0, 0);
    w.ball(id).flying = true;
    w.ball(id).vx = 80.0;
    (dock_snow_off ? w.config.dockSnow : w.config.snowballs) = false;
    for (int i = 0; i < 90; ++i) w.step(kFrame, -5000.0, -5000.0, w.clock);
    const Ball& b = w.ball(id);
    EXPECT_FALSE(b.flying) << dock_snow_off;
    EXPECT_EQ(b.vx, 0.0) << dock_snow_off;
    EXPECT_EQ(b.y, 1001.0 - 6.0) << dock_snow_off;
    EXPECT_EQ(b.pop, 0.0) << dock_snow_off;
    w.particles.clear();  // the landing's puffs belong to another pass
    EXPECT_TRUE(w.is_quiescent()) << dock_snow_off;
  }
}

// Two worlds fed the same inputs through scrubbing, building, grabbing, throwing and
// collisions stay identical.
TEST(BallPhysics, SameSeedSameInputsSameBalls) {
  auto build = [] {
    World w(Settings{}, 0xBA11);
    const std::vector<Region> regions{{0.0, 0.0, 1600.0, 1040.0}};
    w.set_regions(regions);
    Surface& dock = add_dock(w, 0.0, 1000.0, 1600.0);
    dock.heights.assign(dock.heights.size(), 6.0);
    add_cap(w, 7, 300.0, 500.0, 700.0, 8.0).heights.assign(234, 3.0);
    return w;
  };
  auto drive = [](World& w) {
    w.build_snowman();
    for (int i = 0; i < 400; ++i) {
      const double t = i * kFrame;
      double x = 200.0 + 9.0 * (i % 2) + 40.0 * std::sin(0.05 * i);
      double y = 996.0;
      if (i == 120) w.grab_at(w.balls.back().x, w.balls.back().y);
      if (i >= 120 && i < 140) x = 200.0 + 20.0 * (i - 120), y = 700.0 - 15.0 * (i - 120);
      if (i == 140) w.release();
      if (i == 200) {
        for (uint32_t base : w.stack_bases_on(7)) w.knock_off(base, 100.0, -60.0);
      }
      if (i == 250) w.balls.front().vx = 300.0;
      w.step(kFrame, x, y, t);
      w.clear_changed();
    }
  };
  World a = build();
  World b = build();
  drive(a);
  drive(b);
  EXPECT_FALSE(a.balls.empty());
  EXPECT_EQ(a.balls, b.balls);
  EXPECT_EQ(a.particles, b.particles);
  EXPECT_EQ(a.docks, b.docks);
  EXPECT_EQ(a.caps, b.caps);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.snowmen, b.snowmen);
  EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace glim
