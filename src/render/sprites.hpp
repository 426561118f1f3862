// The generated bitmaps and the gradient stops of the snow and snowball brushes. No
// image files ship with the program: every sprite is computed here from a closed-form
// shape, 32 x 32 pixels supersampled 4 x 4, as premultiplied BGRA bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "render/canvas.hpp"

namespace glim {

inline constexpr uint32_t kSpriteSize = 32;
inline constexpr uint32_t kAtlasWidth = 4 * kSpriteSize;

// Left edge of each 32 x 32 cell of the flake atlas.
inline constexpr uint32_t kCellBrightDot = 0;  // flakes and landed flakes
inline constexpr uint32_t kCellDimDot = 32;    // puffs
inline constexpr uint32_t kCellClump = 64;     // clumps, drawn rotated
inline constexpr uint32_t kCellSparkle = 96;   // sparkles

// Premultiplied BGRA, rows top to bottom, `width * 4` bytes per row.
struct SpritePixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;

  uint32_t pitch() const { return width * 4; }
  const uint8_t* pixel(uint32_t x, uint32_t y) const { return &bgra[(y * width + x) * 4]; }
};

// A white disc: full at the centre, falling to `core_level` at radius `core` (as a
// fraction of the inscribed circle) and to nothing at the edge.
SpritePixels soft_dot_sprite(double core, double core_level);
SpritePixels bright_dot_sprite();  // (0.45, 0.85)
SpritePixels dim_dot_sprite();     // (0.2, 0.6)
// A lumpy clump of four discs, white on top and blue-grey underneath.
SpritePixels clump_sprite();
// A thin four-pointed star with a pale blue glow.
SpritePixels sparkle_sprite();
// The four sprites side by side: bright dot, dim dot, clump, sparkle.
SpritePixels flake_atlas();

// White at the top of a drift, cold blue-grey at its base.
GradientStops snow_gradient_stops();
GradientStops ball_gradient_stops();
GradientStops glow_gradient_stops();

// The bitmaps on one drawing device.
struct SpriteBitmaps {
  BitmapHandle atlas;
  BitmapHandle bright_dot;
  BitmapHandle dim_dot;
  BitmapHandle clump;
  BitmapHandle sparkle;
};

// Generates and uploads every sprite; stops at the first failed upload.
Result<SpriteBitmaps> create_sprite_bitmaps(BitmapFactory& factory);

}  // namespace glim
