// The falling flakes and the other particles, drawn from the sprite atlas in one sprite
// batch (or bitmap by bitmap where the device has no sprite batch).
#pragma once

#include <span>
#include <vector>

#include "core/geometry.hpp"
#include "core/particle.hpp"
#include "render/canvas.hpp"

namespace glim {

// Particles this far outside the overlay are still drawn (their sprites reach in).
inline constexpr double kFlakeMargin = 10.0;

struct FlakeLook {
  double diameter = 0.0;
  double opacity = 0.0;
  uint32_t cell_x = 0;
  bool rotated = false;
};

// Size, opacity and atlas cell of one particle.
FlakeLook flake_look(const Particle& p);
bool flake_in_view(const Particle& p, const Rect& overlay);

// Draws every particle within the overlay (grown by the margin); returns how many.
// `scratch` keeps the sprite list between frames.
size_t draw_flakes(Canvas& canvas, std::span<const Particle> particles, const Rect& overlay,
                   BitmapHandle atlas, std::vector<Sprite>& scratch);

}  // namespace glim
