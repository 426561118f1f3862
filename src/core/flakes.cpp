// Flakes: spawning above the regions, the particle motion pass with landing, and melting.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/fast_sin.hpp"
#include "core/world.hpp"
#include "core/world_tunables.hpp"

namespace glim {
namespace {

// Flakes per second per million square units of region (before the height cancels out).
constexpr double kBurstRate = 832.0;
constexpr double kRateScale = 600.0;
constexpr double kRateExponent = 1.4;
constexpr double kRateFloor = 40.0;
constexpr double kSaverRateFactor = 0.5;
// Flakes start this far beyond a region's sides, plus six times the wind, so slanted snow
// also reaches the upwind corners.
constexpr double kSpawnMargin = 60.0;
constexpr double kSpawnMarginPerWind = 6.0;
// The height cancels: n = dt * rate * area / 1e6 / (h / 75).
constexpr double kSpawnAreaUnit = 1'000'000.0;
constexpr double kSpawnRowHeight = 75.0;

constexpr double kFlakeMinSize = 0.9;
constexpr double kFlakeSizeRange = 2.6;
constexpr double kSpawnMinLead = 2.0;  // flakes start this far above the region, plus up to 28
constexpr double kSpawnLeadRange = 28.0;
// Fall speed: 38 + 18 * size, +-8 of jitter.
constexpr double kBaseFall = 38.0;
constexpr double kFallPerSize = 18.0;
constexpr double kFallJitter = 16.0;
// Opacity runs between these ends; the span is taken from the two ends.
constexpr double kFlakeAlphaMin = 0.55;
constexpr double kFlakeAlphaMax = 0.95;
constexpr double kMinSway = 6.0;
constexpr double kSwayRange = 16.0;
// Flakes die this far below their region.
constexpr double kKillMargin = 10.0;

// Stirring: a pointer faster than this stirs flakes within kStirRadius of it.
constexpr double kStirSpeed = 150.0;
constexpr double kStirRadius = 110.0;
constexpr double kStirRadiusSq = 12100.0;
constexpr double kStirStrength = 0.09;
constexpr double kStirLiftShare = 0.6;
constexpr double kMaxLift = -40.0;  // the pointer lifts a flake at most this fast
constexpr double kSwirlAcross = 0.25;
constexpr double kSwirlAlong = 0.15;

constexpr double kSwayRate = 1.6;  // radians per second
constexpr double kStirDrag = 1.5;
constexpr double kWindMin = 0.6;  // share of the wind a flake takes, plus 0.2 per unit of size
constexpr double kWindPerSize = 0.2;
constexpr double kFallRecovery = 30.0;

constexpr double kBurstAccumulation = 2.4;
constexpr double kBaseAccumulation = 0.6;
constexpr double kAccumulationPerSnowfall = 1.8;
// A landing flake adds size * acc * kLandShare * kLandScale of snow.
constexpr double kLandShare = 0.55;
constexpr double kLandScale = 2.5;
constexpr double kLandSpread = 2.2;
// A landed flake sits this many radii into the shown snow and fades for kLandedLife seconds.
constexpr double kLandedSink = 0.4;
constexpr double kLandedLife = 0.3;

// Melting, in units per second.
constexpr double kMeltRate = 0.3;
constexpr double kClearRate = 6.0;

// What move_particles needs to move one flake.
struct FlakeMotion {
  double dt = 0.0;
  double drag = 0.0;
  double acc = 0.0;
  double speed = 0.0;  // of the pointer
  Vec2 pointer;
  Vec2 pointer_velocity;
  double wind = 0.0;
};

void stir(Particle& f, const FlakeMotion& m) {
  const double dx = f.x - m.pointer.x;
  const double dy = f.y - m.pointer.y;
  const double d2 = dx * dx + dy * dy;
  if (!(d2 < kStirRadiusSq)) return;
  const double dist = std::max(std::sqrt(d2), 1.0);
  const double k = (1.0 - dist / kStirRadius) * kStirStrength;
  const Vec2 pv = m.pointer_velocity;
  f.vx += k * pv.x;
  f.vy = std::max(f.vy + k * pv.y * kStirLiftShare, kMaxLift);
  const double s = dy * pv.x - dx * pv.y >= 0.0 ? 1.0 : -1.0;
  f.vx += s * k * m.speed * (-dy / dist) * kSwirlAcross;
  f.vy += s * k * m.speed * (dx / dist) * kSwirlAlong;
}

enum class FlakeFate : uint8_t { Falling, Gone, Landed };

// The phase a flake sways at after a step of dt.
double next_phase(const Particle& f, double dt) { return f.phase + kSwayRate * dt; }

// Moves one flake; a landing deposits its snow and appends the landed mark to `landed`.
// sway_sine is fast_sin(next_phase(f, m.dt)).
FlakeFate move_flake(Particle& f, double sway_sine, const FlakeMotion& m,
                     std::span<const Target> targets, const LandingGrid& grid,
                     std::vector<Particle>& landed) {
  if (m.speed > kStirSpeed) stir(f, m);
  f.phase = next_phase(f, m.dt);
  const double y1 = f.y + f.vy * m.dt;
  if (y1 > f.kill_y) return FlakeFate::Gone;
  const double vx1 = f.vx * m.drag;
  const double x1 =
      f.x + m.dt * (vx1 + (kWindMin + kWindPerSize * f.size) * m.wind + sway_sine * f.sway);
  const double vy1 = f.vy < kBaseFall + kFallPerSize * f.size ? f.vy + kFallRecovery * m.dt : f.vy;

  for (const LandingGrid::Entry& e : grid.candidates(x1, y1)) {
    // One branch for the three quick tests: nearly every entry fails one of them.
    if ((x1 < e.left) | (x1 > e.right) | (y1 < e.crest)) continue;
    Surface& s = *targets[e.target].surface;
    const double t = s.snow_top(x1).y;
    if (!(t <= y1 && t + kLandTolerance >= f.y && s.in_span(x1))) continue;
    s.deposit(x1, f.size * m.acc * kLandShare * kLandScale, kLandSpread, Texture::Uneven);
    Particle mark = f;
    mark.x = x1;
    mark.y = s.shown_top(x1) - kLandedSink * f.size;
    mark.vx = vx1;
    mark.vy = vy1;
    mark.life = kLandedLife;
    mark.kind = ParticleKind::Landed;
    landed.push_back(mark);
    return FlakeFate::Landed;
  }
  f.x = x1;
  f.y = y1;
  f.vx = vx1;
  f.vy = vy1;
  return FlakeFate::Falling;
}

bool age_landed(Particle& p, double dt) {
  p.life -= dt;
  return !(p.life <= 0.0 || p.y > p.kill_y);
}

}  // namespace

void World::spawn_flakes(double dt) {
  const bool burst = clock < burst_until;
  if (!config.snowing && !burst) return;
  double rate =
      burst ? kBurstRate : kRateScale * std::pow(config.snowfall, kRateExponent) + kRateFloor;
  if (saver) rate *= kSaverRateFactor;

  const double margin = std::abs(wind) * kSpawnMarginPerWind + kSpawnMargin;
  for (size_t index = 0; index < regions.size(); ++index) {
    if (fullscreen_regions.contains(index)) continue;
    const Region& r = regions[index];
    // A region of zero height gives 0 / 0, which spawns nothing.
    double n = dt * rate * (r.w * r.h / kSpawnAreaUnit) / (r.h / kSpawnRowHeight);
    while (n > 0.0) {
      // The last fraction spawns one more flake with that probability.
      if (n < 1.0 && n < rng.unit()) break;
      const double r1 = rng.unit();
      const double r2 = rng.unit();
      const double r3 = rng.unit();
      const double r4 = rng.unit();
      const double r5 = rng.unit();
      const double r6 = rng.unit();
      const double r7 = rng.unit();
      Particle f;
      f.size = config.flakeSize * (kFlakeMinSize + kFlakeSizeRange * (r1 * r1));
      f.x = (r.x - margin) + r2 * (r.w + 2.0 * margin);
      f.y = r.y - (kSpawnMinLead + kSpawnLeadRange * r3);
      f.vy = kBaseFall + kFallPerSize * f.size + (kFallJitter * r4 - kFallJitter / 2.0);
      f.alpha = kFlakeAlphaMin + (kFlakeAlphaMax - kFlakeAlphaMin) * r5;
      f.phase = 2.0 * std::numbers::pi * r6;
      f.sway = kMinSway + kSwayRange * r7;
      f.kill_y = r.y + r.h + kKillMargin;
      f.kind = ParticleKind::Flake;
      particles.push_back(f);
      n -= 1.0;
    }
  }
}

void World::move_particles(double dt) {
  scratch.reserve_once();
  ++scratch.pass;  // the particle list is reshuffled below
  landing_targets_into(scratch.targets);
  scratch.grid.build(scratch.targets, Crests::Measure);
  scratch.landed.clear();
  const bool burst = clock < burst_until;
  FlakeMotion m;
  m.dt = dt;
  m.drag = std::max(0.0, 1.0 - kStirDrag * dt);
  m.acc = (burst ? kBurstAccumulation
                 : kBaseAccumulation + kAccumulationPerSnowfall * config.snowfall) *
          accumulation;
  m.speed = pointer_velocity.length();
  m.pointer = pointer;
  m.pointer_velocity = pointer_velocity;
  m.wind = wind;

  // The sines of the sway, two at a time ahead of the pass (every particle gets one; only
  // the flakes use theirs).
  const size_t count = particles.size();
  std::vector<double>& sways = scratch.sways;
  sways.resize(count);
  size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const d2::D2 phase{next_phase(particles[k], dt), next_phase(particles[k + 1], dt)};
    d2::store(sways.data() + k, fast_sin(phase));
  }
  if (k < count) sways[k] = fast_sin(next_phase(particles[k], dt));

  // Removal moves the last particle (and its sine) into the freed slot, which is then
  // visited, so every particle is visited exactly once and one kept at i stays at i. The pass
  // notes where the clumps stay and how many puffs do, for the rest of the step.
  scratch.clumps.clear();
  scratch.puffs = 0;
  uint64_t landings = 0;
  size_t i = 0;
  while (i < particles.size()) {
    Particle& p = particles[i];
    bool keep = true;
    switch (p.kind) {
      case ParticleKind::Flake:
        switch (move_flake(p, sways[i], m, scratch.targets, scratch.grid, scratch.landed)) {
          case FlakeFate::Falling: break;
          case FlakeFate::Landed:
            ++landings;
            keep = false;
            break;
          case FlakeFate::Gone: keep = false; break;
        }
        break;
      case ParticleKind::Clump:  // clumps move in the substeps
        scratch.clumps.push_back(static_cast<uint32_t>(i));
        break;
      case ParticleKind::Puff:
        keep = move_puff(p, dt);
        scratch.puffs += keep ? 1 : 0;
        break;
      case ParticleKind::Sparkle: keep = move_sparkle(p, dt); break;
      case ParticleKind::Landed: keep = age_landed(p, dt); break;
    }
    if (keep) {
      ++i;
    } else {
      p = particles.back();
      particles.pop_back();
      sways[i] = sways[particles.size()];
    }
  }

  // Landed marks are all shown or, near the particle limit, none of them.
  if (particles.size() + scratch.landed.size() < kMaxParticles) {
    particles.insert(particles.end(), scratch.landed.begin(), scratch.landed.end());
  }
  scratch.landed.clear();
  scratch.clumps_size = particles.size();
  scratch.clumps_pass = scratch.pass;
  landed += landings;
}

void World::melt_snow(double dt) {
  // The three rules add up.
  if (!config.snowing && !(clock < burst_until)) {
    for (auto& [handle, cap] : caps) cap.melt(kMeltRate * dt);
    for (Surface& dock : docks) dock.melt(kMeltRate * dt);
  }
  if (!config.windowSnow) {
    for (auto& [handle, cap] : caps) cap.melt(kClearRate * dt);
  }
  if (!config.dockSnow) {
    for (Surface& dock : docks) dock.melt(kClearRate * dt);
  }
}

}  // namespace glim
