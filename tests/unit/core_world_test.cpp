#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/world.hpp"
#include "core_world_fixtures.hpp"

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;

using fixtures::add_dock;
using fixtures::quiet_settings;
using fixtures::Taskbar;

// A cap with a track and rounded corners, registered the way the desktop sync keeps them.
Surface& add_cap(World& w, uint64_t handle, double left, double top, double width) {
  return fixtures::add_tracked_cap(w, handle, left, top, width, 8.0);
}

Particle particle_at(double x, double y) {
  Particle p;
  p.x = x;
  p.y = y;
  return p;
}

TEST(World, StartsWithTheDocumentedValues) {
  Settings settings;
  settings.snowfall = 0.7;
  const World w(settings, 24301);
  EXPECT_EQ(w.config, settings);
  EXPECT_EQ(w.rng, Rng(24301));
  EXPECT_EQ(w.clock, 0.0);
  EXPECT_EQ(w.floor, 2000.0);
  EXPECT_EQ(w.next_ball_id, 1u);
  EXPECT_EQ(w.next_gust, 0.0);
  EXPECT_EQ(w.next_plow_check, 50.0);
  EXPECT_EQ(w.next_auto_ball, 120.0);
  EXPECT_EQ(w.burst_until, -1.0);
  EXPECT_EQ(w.accumulation, 1.0);
  EXPECT_FALSE(w.drag || w.hover || w.plow);
  EXPECT_TRUE(w.particles.empty() && w.caps.empty() && w.docks.empty() && w.balls.empty());
}

TEST(World, SeedFromTheWallClock) {
  EXPECT_EQ(world_seed(0), 0x5EEDu);
  EXPECT_EQ(world_seed(-5), 24301u);
  EXPECT_EQ(world_seed(1765000000), 1765000000ull ^ 0x5EEDull);
}

TEST(World, EmptyWorldStaysEmptyAndQuietOnceSnowStops) {
  World w(Settings{}, 1);
  for (int i = 0; i < 60; ++i) w.step(kFrame, 100.0, 100.0, i * kFrame);
  EXPECT_NEAR(w.clock, 2.0, 1e-9);
  EXPECT_TRUE(w.particles.empty());
  EXPECT_TRUE(w.balls.empty());
  EXPECT_FALSE(w.is_quiescent());  // it is snowing, even with nowhere to snow
  w.config.snowing = false;
  EXPECT_TRUE(w.is_quiescent());
  w.burst_until = w.clock + 1.0;
  EXPECT_FALSE(w.is_quiescent());
}

TEST(World, GustsAreDrawnOnTheFirstStepAndThenOnSchedule) {
  World w(quiet_settings(), 42);
  Rng expected(42);
  w.step(0.02, 0.0, 0.0, 0.0);
  const double r1 = expected.unit();
  const double r2 = expected.unit();
  EXPECT_EQ(w.rng, expected);
  EXPECT_EQ(w.gust_target, r1 * 32.0 - 16.0);
  EXPECT_EQ(w.next_gust, 0.02 + 3.0 + 4.0 * r2);
  EXPECT_DOUBLE_EQ(w.gust, w.gust_target * 0.01);

  // No further draws until the clock passes next_gust.
  const double due = w.next_gust;
  while (w.clock + 0.05 <= due) w.step(0.05, 0.0, 0.0, w.clock);
  EXPECT_EQ(w.rng, expected);
  w.step(0.05, 0.0, 0.0, w.clock);
  EXPECT_NE(w.rng, expected);
  EXPECT_GE(w.next_gust, w.clock + 3.0);
  EXPECT_LE(w.next_gust, w.clock + 7.0);
}

TEST(World, SteadyWindIsSeventyPerSettingUnit) {
  Settings s = quiet_settings();
  s.wind = 1.0;
  World w(s, 3);
  w.next_gust = 1e9;
  w.step(kFrame, 0.0, 0.0, 0.0);
  EXPECT_EQ(w.wind, 70.0);
  w.config.wind = -0.5;
  w.gust = 4.0;
  w.gust_target = 4.0;
  w.step(kFrame, 0.0, 0.0, 0.0);
  EXPECT_EQ(w.wind, 4.0 - 35.0);
}

TEST(World, PointerVelocityAndTeleports) {
  World w(quiet_settings(), 5);
  w.step(0.02, 500.0, 400.0, 0.0);  // from (0, 0): 32000 units/s, a teleport
  EXPECT_EQ(w.pointer, (Vec2{500.0, 400.0}));
  EXPECT_EQ(w.prev_pointer, w.pointer);
  EXPECT_EQ(w.pointer_velocity, (Vec2{}));

  w.step(0.02, 530.0, 360.0, 0.02);
  EXPECT_EQ(w.prev_pointer, (Vec2{500.0, 400.0}));
  EXPECT_DOUBLE_EQ(w.pointer_velocity.x, 30.0 / 0.02);
  EXPECT_DOUBLE_EQ(w.pointer_velocity.y, -40.0 / 0.02);

  // A tiny dt divides by 0.001 instead.
  w.step(0.0001, 531.0, 360.0, 0.02);
  EXPECT_DOUBLE_EQ(w.pointer_velocity.x, 1000.0);

  // Just under and just over 20000 units per second.
  w.step(0.05, 531.0 + 999.0, 360.0, 0.1);
  EXPECT_DOUBLE_EQ(w.pointer_velocity.x, 19980.0);
  w.step(0.05, 1530.0 + 1001.0, 360.0, 0.15);
  EXPECT_EQ(w.pointer_velocity, (Vec2{}));
  EXPECT_EQ(w.prev_pointer, w.pointer);
}

TEST(World, DepthLimitsFollowTheSetting) {
  Settings s = quiet_settings();
  s.driftDepth = 1.6;
  World w(s, 1);
  Surface& cap = add_cap(w, 10, 0.0, 300.0, 600.0);
  cap.max_depth = 3.0;
  add_dock(w, 0.0, 1000.0, 1920.0, Taskbar::No);
  w.step(kFrame, 0.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(w.caps.at(10).max_depth, 24.0);
  EXPECT_DOUBLE_EQ(w.docks[0].max_depth, 35.2);
}

TEST(World, JumpedOrMissingWindowsHideTheirCaps) {
  World w(Settings{}, 1);  // snowing, so nothing melts; no regions, so no flakes
  Surface& jumped = add_cap(w, 1, 0.0, 300.0, 600.0);
  Surface& missing = add_cap(w, 2, 0.0, 600.0, 600.0);
  Surface& untracked = add_cap(w, 3, 0.0, 900.0, 600.0);
  w.tracks.erase(3);
  untracked.hidden = true;
  w.tracks.at(1).jump_time = 10.0;
  w.tracks.at(2).missing_hidden = true;
  jumped.heights[100] = 8.0;

  w.step(kFrame, 0.0, 0.0, 10.1);
  EXPECT_TRUE(jumped.hidden);
  EXPECT_TRUE(missing.hidden);
  EXPECT_TRUE(untracked.hidden);          // no track: the flag is left alone
  EXPECT_EQ(jumped.heights[100], 8.0);    // hidden caps are not settled
  EXPECT_GT(jumped.displayed[100], 0.0);  // but still eased
  EXPECT_TRUE(w.landing_targets().empty());

  w.step(kFrame, 0.0, 0.0, 10.15);
  EXPECT_FALSE(jumped.hidden);
  EXPECT_LT(jumped.heights[100], 8.0);
  ASSERT_EQ(w.landing_targets().size(), 1u);
  EXPECT_EQ(w.landing_targets()[0].id, 1u);
}

TEST(World, HiddenDockFadesOutInThreeTwentiethsOfASecond) {
  World w(quiet_settings(), 1);
  Surface& dock = add_dock(w, 0.0, 1040.0, 1920.0, Taskbar::No);
  dock.hidden = true;
  w.step(0.05, 0.0, 0.0, 0.0);
  EXPECT_NEAR(w.docks[0].fade, 2.0 / 3.0, 1e-12);
  EXPECT_FALSE(w.is_quiescent());  // mid-fade
  w.step(0.05, 0.0, 0.0, 0.0);
  w.step(0.05, 0.0, 0.0, 0.0);
  EXPECT_EQ(w.docks[0].fade, 0.0);
  EXPECT_TRUE(w.is_quiescent());
}

TEST(World, RegionsDropFarParticlesAndSetTheFloor) {
  World w(quiet_settings(), 1);
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {-60.0, 500.0},   // on the widened left edge: kept
           {1980.0, 500.0},  // 1920 + 60: the right edge is exclusive
           {500.0, -61.0},   // above the widened top
           {500.0, 1139.0},  // inside the widened bottom
           {2500.0, 100.0},  // on the second monitor
       }) {
    w.particles.push_back(particle_at(x, y));
  }
  const std::vector<Region> both{{0.0, 0.0, 1920.0, 1080.0}, {1920.0, -200.0, 1280.0, 1400.0}};
  w.set_regions(both);
  EXPECT_EQ(w.particles.size(), 4u);  // only the one above the widened top goes
  EXPECT_EQ(w.floor, 1200.0);

  const std::vector<Region> first{{0.0, 0.0, 1920.0, 1080.0}};
  w.set_regions(first);
  ASSERT_EQ(w.particles.size(), 2u);
  EXPECT_EQ(w.particles[0].x, -60.0);  // order kept
  EXPECT_EQ(w.particles[1].y, 1139.0);
  EXPECT_EQ(w.regions, first);
  EXPECT_EQ(w.floor, 1080.0);

  w.set_regions({});
  EXPECT_TRUE(w.particles.empty());
  EXPECT_TRUE(w.regions.empty());
  EXPECT_EQ(w.floor, 2000.0);
}

TEST(World, LandingTargetsInTestingOrder) {
  World w(quiet_settings(), 1);
  add_cap(w, 30, 0.0, 300.0, 600.0);
  add_cap(w, 10, 0.0, 400.0, 600.0).blocked = true;
  add_cap(w, 20, 0.0, 500.0, 600.0);
  add_cap(w, 40, 0.0, 600.0, 600.0).spans.clear();  // fully covered
  w.window_order.push_back(99);                     // a handle without a cap
  add_dock(w, 0.0, 1040.0, 1920.0, Taskbar::No);
  add_dock(w, 1920.0, 1040.0, 1280.0, Taskbar::No).hidden = true;
  add_dock(w, 3200.0, 1040.0, 1280.0, Taskbar::No);

  auto ids = [&] {
    std::vector<std::pair<Target::Kind, uint64_t>> out;
    for (const Target& t : w.landing_targets()) {
      EXPECT_EQ(t.surface, w.surface_of(t));
      out.emplace_back(t.kind, t.id);
    }
    return out;
  };
  using K = Target::Kind;
  EXPECT_EQ(ids(), (std::vector<std::pair<K, uint64_t>>{
                       {K::Cap, 30}, {K::Cap, 20}, {K::Dock, 0}, {K::Dock, 2}}));
  w.config.windowSnow = false;
  EXPECT_EQ(ids(), (std::vector<std::pair<K, uint64_t>>{{K::Dock, 0}, {K::Dock, 2}}));
  w.config.windowSnow = true;
  w.config.dockSnow = false;
  EXPECT_EQ(ids(), (std::vector<std::pair<K, uint64_t>>{{K::Cap, 30}, {K::Cap, 20}}));

  EXPECT_EQ(w.surface_of(Target{K::Dock, 3, nullptr}), nullptr);
  EXPECT_EQ(w.surface_of(Target{K::Cap, 99, nullptr}), nullptr);
}

TEST(World, QuiescenceNeedsNoVisibleSnowAndSettledDisplay) {
  World w(quiet_settings(), 1);
  Surface& cap = add_cap(w, 1, 0.0, 300.0, 600.0);
  Surface& dock = add_dock(w, 0.0, 1040.0, 1920.0, Taskbar::No);
  EXPECT_TRUE(w.is_quiescent());

  struct Case {
    const char* what;
    void (*apply)(Surface& cap, Surface& dock);
  };
  const Case cases[] = {
      {"deep column", [](Surface& c, Surface&) { c.heights[9] = c.displayed[9] = 0.41; }},
      {"shown only", [](Surface&, Surface& d) { d.displayed[9] = 0.41; }},
      {"display lag", [](Surface& c, Surface&) { c.heights[9] = 0.2, c.displayed[9] = 0.199; }},
      {"left spill", [](Surface& c, Surface&) { c.spill_left = 0.01; }},
      {"right spill", [](Surface&, Surface& d) { d.spill_right = 0.01; }},
      {"mid fade", [](Surface&, Surface& d) { d.fade = 0.5; }},
  };
  for (const Case& c : cases) {
    Surface cap_copy = cap;
    Surface dock_copy = dock;
    c.apply(cap, dock);
    EXPECT_FALSE(w.is_quiescent()) << c.what;
    cap = cap_copy;
    dock = dock_copy;
  }
  cap.heights[9] = 0.4;
  cap.displayed[9] = 0.3995;
  EXPECT_TRUE(w.is_quiescent());

  w.particles.push_back(particle_at(1, 1));
  EXPECT_FALSE(w.is_quiescent());
  w.particles.clear();
  w.plow = Plow{};
  EXPECT_FALSE(w.is_quiescent());
  w.plow.reset();

  Ball ball;
  ball.id = 1;
  w.balls.push_back(ball);
  EXPECT_TRUE(w.is_quiescent());
  w.balls[0].highlight = 1.0;
  EXPECT_TRUE(w.is_quiescent());
  w.balls[0].highlight = 0.5;
  EXPECT_FALSE(w.is_quiescent());
  w.balls[0].highlight = 0.0;
  w.balls[0].reveal = 0.9;
  EXPECT_FALSE(w.is_quiescent());
  w.balls[0].reveal = 1.0;
  w.balls[0].lean = 0.1;
  EXPECT_FALSE(w.is_quiescent());
  w.balls[0].lean = 0.0;
  w.drag = 1u;
  EXPECT_FALSE(w.is_quiescent());
}

TEST(World, SurfaceUpkeepDropsSpillAsClumps) {
  World w(quiet_settings(), 8);
  Surface& cap = add_cap(w, 5, 100.0, 300.0, 600.0);
  w.tracks.at(5).velocity = Vec2{-200.0, 10.0};
  cap.spill_left = 9.5;
  w.step(kFrame, 0.0, 0.0, 0.0);
  EXPECT_EQ(cap.spill_left, 0.0);
  EXPECT_TRUE(cap.changed);
  ASSERT_FALSE(w.particles.empty());
  double carried = 0.0;
  for (const Particle& p : w.particles) {
    if (p.kind != ParticleKind::Clump) continue;
    EXPECT_EQ(p.source, 5);
    // The clumps already flew the substeps of this step (at most 0.1 s).
    EXPECT_LE(p.grace, 0.3);
    EXPECT_GE(p.grace, 0.2 - 1e-9);
    EXPECT_NEAR(p.x, 101.0, 4.0 + 0.1 * 70.0);
    EXPECT_EQ(p.kill_y, w.floor + 10.0);
    carried += p.amount;
  }
  // What is not carried by clumps went into puff groups (0.6 each) or the last crumbs.
  EXPECT_LE(carried, 9.5);
  EXPECT_GT(carried, 9.5 - 0.6 * static_cast<double>(w.particles.size()) - 0.35);

  w.clear_changed();
  EXPECT_FALSE(cap.changed);
}

TEST(World, DriftSnapshotRoundsToTenths) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1040.0, 30.0, Taskbar::No).heights[3] = 4.25;
  add_dock(w, 30.0, 1040.0, 6.0, Taskbar::No).heights[1] = 0.04;
  const auto snap = w.drift_snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].size(), 10u);
  EXPECT_EQ(snap[0][3], 4.3);
  EXPECT_EQ(snap[1], (std::vector<double>{0.0, 0.0}));
}

// Steps a world with caps, docks, spills, pointer motion and gusts.
void drive(World& w, int frames) {
  for (int i = 0; i < frames; ++i) {
    const double t = i * kFrame;
    if (i % 20 == 0) {
      Surface& cap = w.caps.at(7);
      cap.deposit(300.0 + 3.0 * i, 4.0, 2.2, Texture::Uneven);
      cap.spill_right += 3.0;
      w.docks[0].deposit(50.0 + 7.0 * i, 6.0, 2.2, Texture::Uneven);
    }
    if (i == 45) w.tracks.at(7).jump_time = t;
    if (i == 70) w.docks[1].hidden = true;
    w.step(kFrame, 400.0 + 150.0 * std::sin(t), 300.0 + 40.0 * std::cos(3.0 * t), t);
    w.clear_changed();
  }
}

// The order of the step's stages, where it shows.
TEST(WorldStageOrder, AFlakeDoesNotLandOnACapWhoseWindowJumpedThisStep) {
  World w(Settings{}, 1);  // no regions, so the only flake is the one placed here
  w.next_gust = 1e9;
  add_cap(w, 1, 0.0, 500.0, 600.0);
  w.tracks.at(1).jump_time = 10.0;  // the scan before this step saw the jump
  Particle f = particle_at(300.0, 499.0);
  f.vy = 60.0;
  f.size = 2.0;
  f.kill_y = 5000.0;
  f.kind = ParticleKind::Flake;
  w.particles.push_back(f);
  w.step(0.05, -500.0, -500.0, 10.0);  // the cap hides before the flakes move
  ASSERT_EQ(w.particles.size(), 1u);
  EXPECT_EQ(w.particles[0].kind, ParticleKind::Flake);
  EXPECT_EQ(w.landed, 0u);
}

TEST(WorldStageOrder, SnowLandingInAStepIsBrushedInThatStep) {
  World w(Settings{}, 1);
  w.next_gust = 1e9;
  Surface& cap = add_cap(w, 1, 0.0, 500.0, 600.0);
  std::fill(cap.heights.begin(), cap.heights.end(), 10.0);  // snow top at 490
  Particle f = particle_at(150.0, 489.0);
  f.vy = 60.0;
  f.size = 2.0;
  f.kill_y = 5000.0;
  f.kind = ParticleKind::Flake;
  w.particles.push_back(f);
  w.pointer = Vec2{100.0, 495.0};
  w.step(0.05, 200.0, 495.0, 0.0);  // the blade sweeps through where the flake lands
  EXPECT_EQ(w.landed, 1u);
  const size_t landed_at = static_cast<size_t>(cap.column_at(150.0));
  const size_t untouched = static_cast<size_t>(cap.column_at(120.0));
  EXPECT_LT(cap.heights[untouched], 10.0);
  EXPECT_EQ(cap.heights[landed_at], cap.heights[untouched]);
}

TEST(WorldStageOrder, SnowSettlesBeforeItMelts) {
  World w(quiet_settings(), 1);  // not snowing: lying snow melts
  Surface& dock = add_dock(w, 0.0, 1000.0, 300.0, Taskbar::No);
  dock.heights[50] = 12.0;  // a spike that slides as it settles
  dock.heights[51] = 0.2;   // next to a column that melting empties
  Surface settle_first = dock;
  Surface melt_first = dock;
  w.step(kFrame, -500.0, -500.0, 0.0);

  settle_first.settle(kFrame);
  settle_first.melt(0.3 * kFrame);
  melt_first.melt(0.3 * kFrame);
  melt_first.settle(kFrame);
  ASSERT_NE(settle_first.heights, melt_first.heights);  // the fixture can tell the orders apart
  EXPECT_EQ(dock.heights, settle_first.heights);
}

TEST(World, SameSeedSameInputsSameWorld) {
  auto build = [] {
    World w(Settings{}, 0x5EED ^ 1765000000ull);
    const std::vector<Region> regions{{0.0, 0.0, 1920.0, 1080.0}, {1920.0, 0.0, 1280.0, 1024.0}};
    w.set_regions(regions);
    add_cap(w, 7, 200.0, 250.0, 800.0).prefill();
    add_cap(w, 8, 900.0, 400.0, 500.0);
    add_dock(w, 0.0, 1040.0, 1920.0, Taskbar::Yes);
    add_dock(w, 1920.0, 1024.0, 1280.0, Taskbar::No);
    return w;
  };
  World a = build();
  World b = build();
  drive(a, 150);
  drive(b, 150);

  // Field by field, so a difference names its field.
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.clock, b.clock);
  EXPECT_EQ(a.now, b.now);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.regions, b.regions);
  EXPECT_EQ(a.floor, b.floor);
  EXPECT_EQ(a.fullscreen_regions, b.fullscreen_regions);
  EXPECT_EQ(a.particles, b.particles);
  EXPECT_EQ(a.docks, b.docks);
  EXPECT_EQ(a.caps, b.caps);
  EXPECT_EQ(a.window_order, b.window_order);
  EXPECT_EQ(a.tracks, b.tracks);
  EXPECT_EQ(a.watch, b.watch);
  EXPECT_EQ(a.last_motion, b.last_motion);
  EXPECT_EQ(a.pending_drifts, b.pending_drifts);
  EXPECT_EQ(a.balls, b.balls);
  EXPECT_EQ(a.next_ball_id, b.next_ball_id);
  EXPECT_EQ(a.drag, b.drag);
  EXPECT_EQ(a.hover, b.hover);
  EXPECT_EQ(a.grab_offset, b.grab_offset);
  EXPECT_EQ(a.drag_trail, b.drag_trail);
  EXPECT_EQ(a.plow, b.plow);
  EXPECT_EQ(a.pointer, b.pointer);
  EXPECT_EQ(a.prev_pointer, b.prev_pointer);
  EXPECT_EQ(a.pointer_velocity, b.pointer_velocity);
  EXPECT_EQ(a.wind, b.wind);
  EXPECT_EQ(a.gust, b.gust);
  EXPECT_EQ(a.gust_target, b.gust_target);
  EXPECT_EQ(a.next_gust, b.next_gust);
  EXPECT_EQ(a.next_plow_check, b.next_plow_check);
  EXPECT_EQ(a.next_auto_ball, b.next_auto_ball);
  EXPECT_EQ(a.substep_acc, b.substep_acc);
  EXPECT_EQ(a.burst_until, b.burst_until);
  EXPECT_EQ(a.accumulation, b.accumulation);
  EXPECT_EQ(a.roll_energy, b.roll_energy);
  EXPECT_EQ(a.last_scrub_dir, b.last_scrub_dir);
  EXPECT_EQ(a.landed, b.landed);
  EXPECT_EQ(a.snowmen, b.snowmen);
  EXPECT_EQ(a.plow_trips, b.plow_trips);
  EXPECT_EQ(a.saver, b.saver);
  EXPECT_TRUE(a == b);

  // The run did exercise the random parts: gusts and spilled clumps.
  EXPECT_NE(a.rng, World(Settings{}, 0x5EED ^ 1765000000ull).rng);
  EXPECT_FALSE(a.particles.empty());

  // A different seed diverges.
  World c(Settings{}, 1);
  c.set_regions(a.regions);
  EXPECT_NE(c.rng, a.rng);
}

}  // namespace
}  // namespace glim
