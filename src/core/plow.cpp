// The plow run along a taskbar dock.
#include "core/world.hpp"

namespace glim {

void World::advance_plow(double /*dt*/) {}

}  // namespace glim
