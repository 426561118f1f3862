// Snowball motion in the 120 Hz substeps, and seating resting balls when nothing moves.
#include "core/world.hpp"

namespace glim {

void World::substep_balls(double /*h*/) {}

void World::seat_resting_balls() {}

}  // namespace glim
