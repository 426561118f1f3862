/*
 * Turns each particle into a sprite cut from the atlas and draws them in one pass. `flake_look`
 * picks a particle's diameter, opacity, atlas cell and whether it rotates, according to its kind.
 * `draw_flakes` skips particles outside the grown overlay and rebuilds the caller's `scratch`
 * list. It then draws that list as one sprite batch when the canvas has one. Otherwise it draws
 * bitmap by bitmap, putting each sprite's transform on top of the canvas transform and restoring
 * the canvas transform afterwards.
 */
#include "render/flakes.hpp"

#include <algorithm>
#include <cmath>

#include "render/sprites.hpp"

namespace glim {

// Flake diameters wobble by up to 7% with phase, so s = 2 gives 4.836 to 5.564; Puff fades in over
// the first half of its life, Sparkle ignores alpha, Landed ramps up while life goes from 0 to
// 0.3, and only Clump rotates.
FlakeLook flake_look(const Particle& p) {
  const double s = p.size, a = p.alpha, phi = p.phase, u = p.life;
  switch (p.kind) {
    case ParticleKind::Flake:
      return {2.6 * s * (0.93 + 0.07 * std::sin(2.3 * phi)),
              a * (0.88 + 0.12 * std::sin(3.1 * phi + p.sway)), kCellBrightDot, false};
    case ParticleKind::Clump: return {2.5 * s, a, kCellClump, true};
    case ParticleKind::Puff: return {3.0 * s, a * std::min(2.0 * u, 1.0), kCellDimDot, false};
    case ParticleKind::Sparkle:
      return {4.5 * s * (0.75 + 0.25 * std::sin(phi)), std::min(1.5 * u, 1.0), kCellSparkle, false};
    case ParticleKind::Landed:
      return {2.6 * s, a * std::clamp(u / 0.3, 0.0, 1.0), kCellBrightDot, false};
  }
  // A kind not listed gets a zero-sized, transparent look.
  return {};
}

// Bounds are inclusive, with the margin added on all four sides.
bool flake_in_view(const Particle& p, const Rect& o) {
  return p.x >= o.x - kFlakeMargin && p.x <= o.x + o.width + kFlakeMargin &&
         p.y >= o.y - kFlakeMargin && p.y <= o.y + o.height + kFlakeMargin;
}

size_t draw_flakes(Canvas& canvas, std::span<const Particle> particles, const Rect& overlay,
                   BitmapHandle atlas, std::vector<Sprite>& scratch) {
  scratch.clear();
  for (const Particle& p : particles) {
    if (!flake_in_view(p, overlay)) continue;
    const FlakeLook look = flake_look(p);
    // The opacity goes straight into the sprite colour, so it is held to 0..1.
    const double o = std::clamp(look.opacity, 0.0, 1.0);
    const double h = look.diameter * 0.5;
    Sprite sp;
    sp.destination = {p.x - h, p.y - h, p.x + h, p.y + h};
    // Every cell is one kSpriteSize square in the atlas's single row, chosen by `cell_x`.
    sp.source = {look.cell_x, 0, look.cell_x + kSpriteSize, kSpriteSize};
    sp.color = {o, o, o, o};
    // Turns the sprite about the particle's own centre; sprites that do not rotate keep the
    // identity transform.
    if (look.rotated) sp.transform = Matrix::rotation_radians(p.angle, {p.x, p.y});
    scratch.push_back(sp);
  }
  if (scratch.empty()) return 0;
  if (canvas.has_sprite_batch()) {
    const AntialiasMode mode = canvas.antialias_mode();
    canvas.set_antialias_mode(AntialiasMode::Aliased);  // sprite batches require it
    canvas.draw_sprite_batch(atlas, scratch, Interpolation::Linear);
    // Puts back the caller's antialias mode.
    canvas.set_antialias_mode(mode);
  } else {
    const Matrix base = canvas.transform();
    for (const Sprite& sp : scratch) {
      // Row-vector order: the sprite's rotation applies first, then the canvas transform.
      canvas.set_transform(sp.transform * base);
      const RectF src{static_cast<double>(sp.source.left), static_cast<double>(sp.source.top),
                      static_cast<double>(sp.source.right), static_cast<double>(sp.source.bottom)};
      // Opacity comes from the colour's alpha, which equals `o`.
      canvas.draw_bitmap(atlas, sp.destination, sp.color.a, Interpolation::Linear, src);
    }
    canvas.set_transform(base);
  }
  // The count is the number of particles in view.
  return scratch.size();
}

}  // namespace glim
