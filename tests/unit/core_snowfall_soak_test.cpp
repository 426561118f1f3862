// A simulated hour of snowfall with a restless pointer, shakes, bursts and pauses: every
// particle must stay finite and every count within its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/world.hpp"
#include "core_world_fixtures.hpp"

namespace glim {
namespace {

using fixtures::add_tracked_cap;

bool finite(const Particle& p) {
  for (double v : {p.x, p.y, p.vx, p.vy, p.size, p.alpha, p.phase, p.sway, p.kill_y, p.life,
                   p.amount, p.grace, p.angle, p.spin}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool sound(const Surface& s) {
  for (size_t i = 0; i < s.heights.size(); ++i) {
    const double h = s.heights[i];
    const double shown = s.displayed[i];
    if (!std::isfinite(h) || !std::isfinite(shown) || h < 0.0 || shown < 0.0) return false;
    if (h > 2.0 * s.max_depth) return false;
  }
  return std::isfinite(s.spill_left) && std::isfinite(s.spill_right);
}

TEST(SnowfallSoak, AnHourStaysFiniteAndWithinLimits) {
  // Steps of 0.1 s, twice the longest frame the frame tick passes, and one small monitor with
  // light snow keep this to a few seconds in the debug and sanitizer builds: 36000 steps with
  // about 40 flakes in the air.
  constexpr double kDt = 0.1;
  constexpr int kSteps = 36000;  // an hour

  Settings settings;
  settings.snowfall = 0.4;
  settings.wind = 0.3;
  World w(settings, 0x5EED ^ 1766000000ull);
  w.set_regions(std::vector<Region>{{0.0, 0.0, 640.0, 360.0}});
  add_tracked_cap(w, 11, 40.0, 100.0, 220.0, 8.0);
  Surface& behind = add_tracked_cap(w, 12, 200.0, 170.0, 260.0, 8.0);
  behind.spans = {{260.0, 460.0}};  // partly covered by the first window
  add_tracked_cap(w, 13, 470.0, 230.0, 140.0, 8.0);
  w.docks.emplace_back(~uint64_t{0}, 0.0, 330.0, 640.0, 22.0, 0.0);
  w.docks[0].has_taskbar = true;

  // The test's own generator drives the pointer and the events.
  Rng script(2024);
  Vec2 cursor{320.0, 180.0};
  Vec2 heading{0.0, 0.0};
  size_t most_particles = 0;
  size_t most_thrown = 0;
  uint64_t landed = 0;
  for (int i = 0; i < kSteps; ++i) {
    // A wandering pointer with fast swipes, and now and then a jump across the screen.
    if (script.unit() < 0.05) {
      const double speed = script.unit() < 0.3 ? script.range(300.0, 5000.0) : 100.0;
      const double angle = script.range(0.0, 6.283185307179586);
      heading = Vec2{std::cos(angle) * speed, std::sin(angle) * speed};
    }
    cursor = cursor + heading * kDt;
    if (cursor.x < -50.0 || cursor.x > 690.0) heading.x = -heading.x;
    if (cursor.y < -50.0 || cursor.y > 410.0) heading.y = -heading.y;
    if (script.unit() < 0.001) cursor = Vec2{script.range(0.0, 640.0), script.range(0.0, 360.0)};

    // Events: a shake every few minutes, bursts, pauses in the snow, switched surfaces.
    const double t = i * kDt;
    if (i % 2000 == 999) w.shake();
    if (i % 4500 == 250) w.burst_until = w.clock + 10.0;
    w.config.snowing = std::fmod(t, 900.0) < 700.0;
    w.config.windowSnow = std::fmod(t, 1300.0) < 1200.0;
    w.config.dockSnow = std::fmod(t, 1700.0) < 1600.0;
    w.saver = std::fmod(t, 600.0) > 500.0;
    if (i % 19 == 0) w.caps.at(13).spill_left += 2.5;
    if (i % 750 == 350) {
      const SnowSpawn drop = [&w](const SnowDrop& d) {
        w.shed_snow(d.x, d.y, d.amount, d.vx, d.vy, static_cast<int64_t>(d.source), d.half_width,
                    d.drop);
      };
      w.caps.at(11).shed(0.6, 300.0, -50.0, ShedMode::Thrown, drop);
    }

    w.step(kDt, cursor.x, cursor.y, t);
    w.clear_changed();

    size_t thrown = 0;
    for (const Particle& p : w.particles) {
      ASSERT_TRUE(finite(p)) << "step " << i;
      if (p.kind == ParticleKind::Clump || p.kind == ParticleKind::Puff) ++thrown;
    }
    ASSERT_LE(thrown, kMaxThrownParticles) << "step " << i;
    ASSERT_LE(w.particles.size(), kMaxParticles) << "step " << i;
    most_particles = std::max(most_particles, w.particles.size());
    most_thrown = std::max(most_thrown, thrown);
    if (i % 100 == 0) {
      for (const auto& [handle, cap] : w.caps) ASSERT_TRUE(sound(cap)) << "step " << i;
      ASSERT_TRUE(sound(w.docks[0])) << "step " << i;
    }
  }
  landed = w.landed;
  // The hour did what it should: it snowed, snow was thrown about and it landed.
  EXPECT_GT(most_particles, 100u);
  EXPECT_GT(most_thrown, 50u);
  EXPECT_GT(landed, 10000u);
  EXPECT_NEAR(w.clock, 3600.0, 1e-6);
}

}  // namespace
}  // namespace glim
