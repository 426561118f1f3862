// The ball queries the renderer needs: the balls of a stack, whether it stands on
// something, and the box it is drawn in. They read only the world's records.
//
// These mirror World::stack_of, World::is_supported and World::stack_bounds, which are
// declared in the core but not implemented yet; once they are, these should forward to
// them (the results must stay identical).
#pragma once

#include <cstdint>
#include <vector>

#include "core/world.hpp"

namespace glim {

// The ball with this id, or null.
const Ball* find_ball(const World& world, uint32_t id);
// The ball and those above it, bottom to top, at most 9.
std::vector<const Ball*> stack_balls(const World& world, uint32_t id);
bool stack_supported(const World& world, const Ball& ball);
// The union of (x - 2.2 r, y - 2.4 r, 4.4 r, 3.6 r) over the stack, grown by 6 on the
// left and right and 8 at the top and bottom.
Rect stack_box(const World& world, uint32_t id);

}  // namespace glim
