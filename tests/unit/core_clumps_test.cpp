#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/world.hpp"

namespace glim {
namespace {

Settings quiet_settings() {
  Settings s;
  s.snowing = false;
  return s;
}

void fill_particles(World& w, size_t count) {
  Particle p;
  p.kind = ParticleKind::Landed;
  p.life = 1.0;
  w.particles.assign(count, p);
}

TEST(Puff, TakesSevenDrawsPerPuffInOrder) {
  World w(quiet_settings(), 7);
  w.floor = 1080.0;
  Rng expected(7);
  w.puff(100.0, 200.0, 2);
  ASSERT_EQ(w.particles.size(), 2u);
  for (const Particle& p : w.particles) {
    const double r[7] = {expected.unit(), expected.unit(), expected.unit(), expected.unit(),
                         expected.unit(), expected.unit(), expected.unit()};
    EXPECT_EQ(p.kind, ParticleKind::Puff);
    EXPECT_EQ(p.x, 100.0 + (12.0 * r[0] - 6.0));
    EXPECT_EQ(p.y, 200.0 - 4.0 * r[1]);
    EXPECT_EQ(p.vx, 100.0 * r[2] - 50.0);
    EXPECT_EQ(p.vy, 55.0 * r[3] - 70.0);
    EXPECT_EQ(p.size, 0.6 + 0.7 * r[4]);
    EXPECT_EQ(p.alpha, 0.6 + 0.3 * r[5]);
    EXPECT_EQ(p.life, 0.5 + 0.6000000000000001 * r[6]);
    EXPECT_EQ(p.kill_y, 1090.0);
    EXPECT_EQ(p.phase, 0.0);
    EXPECT_EQ(p.sway, 0.0);
  }
  EXPECT_EQ(w.rng, expected);
}

TEST(Puff, StopsAtTheParticleLimit) {
  World w(quiet_settings(), 7);
  fill_particles(w, kMaxParticles - 2);
  w.puff(0.0, 0.0, 5);
  EXPECT_EQ(w.particles.size(), kMaxParticles);
  // Nothing is drawn for puffs that are not made.
  Rng expected(7);
  for (int i = 0; i < 14; ++i) expected.unit();
  EXPECT_EQ(w.rng, expected);
}

}  // namespace
}  // namespace glim
