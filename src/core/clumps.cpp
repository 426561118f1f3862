// Thrown snow: clumps, puffs and sparkles, brushing snow off caps, shaking, and the cap on
// the number of clumps and puffs.
#include <algorithm>
#include <numbers>

#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kClumpAlpha = 0.97;
// Below this, what is left of a shed total vanishes.
constexpr double kShedRemainder = 0.35;
// Below this r3 draw a piece of shed snow becomes a group of puffs instead of a clump.
constexpr double kPuffGroupChance = 0.22;
constexpr double kPuffGroupCost = 0.6;
constexpr double kShedClumpGrace = 0.3;

// A puff lives between these many seconds; the span is taken from the two ends so the
// product matches 1.1 - 0.5 in double precision.
constexpr double kPuffLifeMin = 0.5;
constexpr double kPuffLifeMax = 1.1;

}  // namespace

void World::puff(double x, double y, size_t n) {
  for (size_t i = 0; i < n && particles.size() < kMaxParticles; ++i) {
    const double r1 = rng.unit();
    const double r2 = rng.unit();
    const double r3 = rng.unit();
    const double r4 = rng.unit();
    const double r5 = rng.unit();
    const double r6 = rng.unit();
    const double r7 = rng.unit();
    Particle p;
    p.x = x + (12.0 * r1 - 6.0);
    p.y = y - 4.0 * r2;
    p.vx = 100.0 * r3 - 50.0;
    p.vy = 55.0 * r4 - 70.0;
    p.size = 0.6 + 0.7 * r5;
    p.alpha = 0.6 + 0.3 * r6;
    p.life = kPuffLifeMin + (kPuffLifeMax - kPuffLifeMin) * r7;
    p.kill_y = floor + kFloorMargin;
    p.kind = ParticleKind::Puff;
    particles.push_back(p);
  }
}

void World::add_clump(double x, double y, double vx, double vy, double size, double amount,
                      int64_t source, double grace) {
  if (particles.size() >= kMaxParticles) return;
  const double r1 = rng.unit();
  const double r2 = rng.unit();
  Particle clump;
  clump.x = x;
  clump.y = y;
  clump.vx = vx;
  clump.vy = vy;
  clump.size = size;
  clump.alpha = kClumpAlpha;
  clump.kill_y = floor + kFloorMargin;
  clump.amount = amount;
  clump.source = source;
  clump.grace = grace;
  clump.angle = 2.0 * std::numbers::pi * r1;
  clump.spin = 0.01 * vx + (12.0 * r2 - 6.0);
  clump.kind = ParticleKind::Clump;
  particles.push_back(clump);
}

void World::shed_snow(double x, double y, double total, double vx, double vy, int64_t source,
                      double half_width, Drop drop) {
  const bool dropping = drop == Drop::Yes;
  while (total > kShedRemainder && particles.size() < kMaxParticles) {
    const double r1 = rng.unit();
    const double r2 = rng.unit();
    const double r3 = rng.unit();
    const double px = x + (2.0 * r1 - 1.0) * half_width;
    const double py = y + (3.0 * r2 - 1.5);
    if (r3 >= kPuffGroupChance) {
      const double r4 = rng.unit();
      const double r5 = rng.unit();
      const double r6 = rng.unit();
      const double r7 = rng.unit();
      const double size = 1.7 + 1.8 * r4;
      const double share = std::min(total, 0.9 * size);
      const double w = 0.3 + 0.2 * r5;
      const double cvx = (28.0 * r6 - 14.0) + w * vx;
      const double cvy = dropping ? 12.0 * r7 : (30.0 * r7 - 25.0) + w * vy;
      add_clump(px, py, cvx, cvy, size, share, source, kShedClumpGrace);
      total -= share;
    } else {
      // A group of three puffs, added even past the particle limit.
      for (int i = 0; i < 3; ++i) {
        const double q1 = rng.unit();
        const double q2 = rng.unit();
        const double q3 = rng.unit();
        const double q4 = rng.unit();
        const double q5 = rng.unit();
        const double q6 = rng.unit();
        Particle puff;
        puff.x = px + (6.0 * q1 - 3.0);
        puff.y = py;
        puff.vx = (50.0 * q2 - 25.0) + 0.3 * vx;
        puff.vy = dropping ? 15.0 * q3 : (35.0 * q3 - 30.0) + 0.2 * vy;
        puff.size = 0.6 + 0.6 * q4;
        puff.alpha = 0.5 + 0.35 * q5;
        puff.life = 0.9 + 0.9 * q6;
        puff.kill_y = floor + kFloorMargin;
        puff.kind = ParticleKind::Puff;
        particles.push_back(puff);
      }
      total -= kPuffGroupCost;
    }
  }
}

void World::brush_caps() {}

void World::substep_clumps(double /*h*/) {}

void World::cap_thrown_particles() {}

}  // namespace glim
