// Flakes: spawning above the regions, the particle motion pass with landing, and melting.
#include "core/world.hpp"

namespace glim {

void World::spawn_flakes(double /*dt*/) {}

void World::move_particles(double /*dt*/) {}

void World::melt_snow(double /*dt*/) {}

}  // namespace glim
