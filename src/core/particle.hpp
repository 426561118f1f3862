// Everything small that moves in the world shares one record: flakes, clumps of thrown snow,
// puffs of powder, sparkles and the short-lived mark of a landed flake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

enum class ParticleKind : uint8_t {
  Flake = 0,
  Clump = 1,
  Puff = 2,
  Sparkle = 3,
  Landed = 4,
};

// The creation helpers refuse to grow the list past this many entries.
inline constexpr size_t kMaxParticles = 6000;
// At the end of each step at most this many clumps and puffs remain.
inline constexpr size_t kMaxThrownParticles = 300;
// Particle::source of a clump that came from no surface.
inline constexpr int64_t kNoSource = -999;

struct Particle {
  double x = 0.0;
  double y = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  double size = 0.0;
  double alpha = 0.0;
  double phase = 0.0;
  double sway = 0.0;
  double kill_y = 0.0;  // removed once y passes it
  double life = 0.0;    // seconds left (landed flakes, puffs, sparkles)
  double amount = 0.0;  // snow a clump carries
  int64_t source = 0;   // id of the surface a clump came from, kNoSource for none
  double grace = 0.0;   // seconds a clump may not land on its source
  double angle = 0.0;
  double spin = 0.0;
  ParticleKind kind = ParticleKind::Flake;

  bool operator==(const Particle&) const = default;
};

}  // namespace glim
