// Snowballs and snowmen: making balls by scrubbing, hover, grab and release, stacking.
#include "core/world.hpp"

namespace glim {

void World::scrub_docks(double /*dt*/) {}

void World::update_balls(double /*dt*/) {}

}  // namespace glim
