// The snow lying on a cap or a dock: smooth drift outlines along the visible parts of the
// ledge, two soft shadows under them, and cornices hanging over the ends while snow spills.
#pragma once

#include "core/surface.hpp"
#include "render/canvas.hpp"

namespace glim {

// Columns shallower than this draw nothing.
inline constexpr double kMinDrawnDepth = 0.25;
// A spill smaller than this hangs no cornice.
inline constexpr double kMinCorniceSpill = 0.3;

// Paints `surface` in overlay units (the canvas transform maps them to the layer).
// `scratch` is reused between calls so repaints do not allocate once warm.
Result<void> draw_surface_snow(Canvas& canvas, const Surface& surface, PathGeometry& scratch);

// The ledge line at x: the rounded corners pull it down near both ends.
double surface_line(const Surface& surface, double x);

}  // namespace glim
