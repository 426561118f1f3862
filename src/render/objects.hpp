// Snowballs, snowmen and the plow: the content of an overlay's objects layer, in overlay
// units, drawn with plain shapes and the snow and snowball gradients.
#pragma once

#include <cstdint>

#include "core/world.hpp"
#include "render/canvas.hpp"

namespace glim {

// A dock fade at or below this hides what rests on it; at or above kOpaqueFade it is drawn
// without a layer.
inline constexpr double kHiddenFade = 0.01;
inline constexpr double kOpaqueFade = 0.999;

// Every stack and the plow; held stacks last so they are on top. Stops at the first failure.
Result<void> draw_objects(Canvas& canvas, const World& world, PathGeometry& scratch);
// One snowball or snowman, from its base ball up.
Result<void> draw_stack(Canvas& canvas, const World& world, uint32_t base, PathGeometry& scratch);
// The plow of the world's run on its dock (which the caller has checked exists).
Result<void> draw_plow(Canvas& canvas, const World& world, PathGeometry& scratch);

// The ease-out with overshoot that grows the carrot and drops the hat: 0 at v = 0, 1 at v = 1.
double reveal_ease(double v);

}  // namespace glim
