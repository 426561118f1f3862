/*
 * Generates every sprite bitmap and the brush gradient stops from closed-form shapes. Each pixel
 * of a 32 x 32 sprite averages 16 samples taken at the centres of a 4 x 4 grid, so edges come out
 * antialiased. render_sprite runs this loop for shapes that add premultiplied colour, while
 * soft_dot_sprite writes grey levels straight into all four channels. flake_atlas packs four
 * sprites into one strip, and create_sprite_bitmaps uploads all five bitmaps through the factory.
 */
#include "render/sprites.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace glim {
namespace {

// Sample offsets inside a pixel, at the centres of its four quarters; used on both axes they give
// the 16 samples that kSamplesPerPixel divides by.
constexpr std::array<double, 4> kSubsample = {0.125, 0.375, 0.625, 0.875};
constexpr double kSamplesPerPixel = 16.0;

// Maps 0..1 to a byte with rounding and clamps values outside that range: 0.5 gives lround(127.5)
// = 128, and 1.2 gives 255.
uint8_t to_byte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
}

SpritePixels blank_sprite() {
  SpritePixels s;
  s.width = kSpriteSize;
  s.height = kSpriteSize;
  // All zero, which is a fully transparent sprite.
  s.bgra.assign(size_t{kSpriteSize} * kSpriteSize * 4, 0);
  return s;
}

// Premultiplied colour sums over the 16 samples of one pixel.
struct SampleSum {
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};

template <typename SampleFn>
SpritePixels render_sprite(SampleFn sample) {
  SpritePixels s = blank_sprite();
  for (uint32_t i = 0; i < kSpriteSize; ++i) {
    for (uint32_t j = 0; j < kSpriteSize; ++j) {
      SampleSum sum;
      for (double sy : kSubsample) {
        // The sample function gets pixel coordinates (column plus offset, row plus offset) and
        // adds its premultiplied colour to `sum`. A sample it skips counts as transparent, so
        // partial coverage becomes partial alpha.
        for (double sx : kSubsample) sample(j + sx, i + sy, sum);
      }
      uint8_t* p = &s.bgra[(i * kSpriteSize + j) * 4];
      p[0] = to_byte(sum.b / kSamplesPerPixel);
      p[1] = to_byte(sum.g / kSamplesPerPixel);
      p[2] = to_byte(sum.r / kSamplesPerPixel);
      p[3] = to_byte(sum.a / kSamplesPerPixel);
    }
  }
  return s;
}

}  // namespace

SpritePixels soft_dot_sprite(double core, double core_level) {
  SpritePixels s = blank_sprite();
  for (uint32_t i = 0; i < kSpriteSize; ++i) {
    for (uint32_t j = 0; j < kSpriteSize; ++j) {
      double sum = 0.0;
      for (double sy : kSubsample) {
        for (double sx : kSubsample) {
          const double x = j + sx, y = i + sy;
          // Puts the centre of the sprite at (0, 0). Doubling the distance makes rho 1 on the
          // inscribed circle of radius 16 pixels, and c stays 0 beyond it.
          const double dx = x / 32.0 - 0.5, dy = y / 32.0 - 0.5;
          const double rho = 2.0 * std::sqrt(dx * dx + dy * dy);
          double c = 0.0;
          if (rho >= 1.0) {
            c = 0.0;
          } else if (rho <= core) {
            // For bright_dot_sprite (0.45, 0.85), rho 0.45 gives 0.85, and rho 0.725 (halfway from
            // the core to the edge) gives 0.85 * (1 - 0.275 / 0.55) = 0.425.
            c = 1.0 + rho * (core_level - 1.0) / core;
          } else {
            c = core_level * (1.0 - (rho - core) / (1.0 - core));
          }
          sum += c;
        }
      }
      const uint8_t v = to_byte(sum / kSamplesPerPixel);
      uint8_t* p = &s.bgra[(i * kSpriteSize + j) * 4];
      // Premultiplied white: the colour bytes equal alpha.
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  return s;
}

SpritePixels bright_dot_sprite() { return soft_dot_sprite(0.45, 0.85); }
SpritePixels dim_dot_sprite() { return soft_dot_sprite(0.2, 0.6); }

SpritePixels clump_sprite() {
  struct Disc {
    double x, y, r;
  };
  static constexpr std::array<Disc, 4> kDiscs = {Disc{16.0, 17.0, 10.0}, Disc{11.0, 14.0, 6.5},
                                                 Disc{21.0, 14.0, 6.0}, Disc{15.0, 11.0, 6.0}};
  return render_sprite([](double x, double y, SampleSum& sum) {
    bool inside = false;
    for (const Disc& d : kDiscs) {
      const double dx = x - d.x, dy = y - d.y;
      // A sample counts once, however many discs overlap it.
      if (dx * dx + dy * dy <= d.r * d.r) inside = true;
    }
    if (!inside) return;
    // Shade by height: white above y = 10.9, the snow gradient's base colour at the bottom.
    const double s = std::clamp((std::clamp((y - 4.0) / 23.0, 0.0, 1.0) - 0.3) / 0.7, 0.0, 1.0);
    // For y = 20, s = (16 / 23 - 0.3) / 0.7 ≈ 0.565, so red is about 0.887.
    sum.r += 1.0 - 0.2 * s;
    sum.g += 1.0 - 0.14 * s;
    sum.b += 1.0 - 0.05 * s;
    sum.a += 1.0;
  });
}

SpritePixels sparkle_sprite() {
  return render_sprite([](double sx, double sy, SampleSum& sum) {
    const double x = sx - 16.0, y = sy - 16.0;
    const double ax = std::abs(x), ay = std::abs(y);
    // Two thin diamonds, one reaching 15 pixels across and 3 up, the other the reverse. A sample
    // inside either is opaque and pale.
    if (ax / 15.0 + ay / 3.0 < 1.0 || ax / 3.0 + ay / 15.0 < 1.0) {
      sum.r += 0.85;
      sum.g += 0.98;
      sum.b += 1.0;
      sum.a += 1.0;
      return;
    }
    // Elsewhere a radial glow, normalised by 16 pixels, whose colour is scaled by its alpha c so
    // it stays premultiplied.
    const double rho = std::sqrt(x * x + y * y) / 16.0;
    double c = 0.0;
    if (rho >= 1.0) {
      c = 0.0;
    } else if (rho < 0.1) {
      c = 1.0 - 0.5 * rho / 0.1;
    } else {
      c = 0.5 * (1.0 - (rho - 0.1) / 0.9);
    }
    sum.r += 0.55 * c;
    sum.g += 0.9 * c;
    sum.b += 1.0 * c;
    sum.a += c;
  });
}

SpritePixels flake_atlas() {
  SpritePixels atlas;
  atlas.width = kAtlasWidth;
  atlas.height = kSpriteSize;
  atlas.bgra.assign(size_t{kAtlasWidth} * kSpriteSize * 4, 0);
  const std::array<SpritePixels, 4> cells = {bright_dot_sprite(), dim_dot_sprite(), clump_sprite(),
                                             sparkle_sprite()};
  for (size_t c = 0; c < cells.size(); ++c) {
    for (uint32_t row = 0; row < kSpriteSize; ++row) {
      // Each cell's rows land c * kSpriteSize * 4 bytes to the right, so the cells start at
      // columns 0, 32, 64 and 96 and match kCellBrightDot through kCellSparkle. The array order
      // above must follow those constants.
      std::copy_n(&cells[c].bgra[row * cells[c].pitch()], cells[c].pitch(),
                  &atlas.bgra[row * atlas.pitch() + c * kSpriteSize * 4]);
    }
  }
  return atlas;
}

GradientStops snow_gradient_stops() {
  return {
      {0.0, {1.0, 1.0, 1.0, 1.0}}, {0.55, {0.94, 0.96, 1.0, 1.0}}, {1.0, {0.8, 0.86, 0.95, 1.0}}};
}

GradientStops ball_gradient_stops() {
  return {
      {0.0, {1.0, 1.0, 1.0, 1.0}}, {0.5, {0.95, 0.97, 1.0, 1.0}}, {1.0, {0.72, 0.79, 0.9, 1.0}}};
}

GradientStops glow_gradient_stops() {
  return {{0.0, {1.0, 1.0, 1.0, 1.0}},
          {0.08, {1.0, 1.0, 1.0, 0.95}},
          {0.3, {1.0, 1.0, 1.0, 0.4}},
          {1.0, {1.0, 1.0, 1.0, 0.0}}};
}

Result<SpriteBitmaps> create_sprite_bitmaps(BitmapFactory& factory) {
  struct Job {
    SpritePixels pixels;
    BitmapHandle* target;
  };
  SpriteBitmaps made;
  // Each job points at the member of `made` it fills. `made` is not moved until after the loop, so
  // these pointers stay valid.
  std::array<Job, 5> jobs = {Job{bright_dot_sprite(), &made.bright_dot},
                             Job{dim_dot_sprite(), &made.dim_dot}, Job{clump_sprite(), &made.clump},
                             Job{sparkle_sprite(), &made.sparkle}, Job{flake_atlas(), &made.atlas}};
  for (Job& job : jobs) {
    *job.target = GLIM_TRY_VALUE(factory.create_bitmap(job.pixels.width, job.pixels.height,
                                                       job.pixels.pitch(), job.pixels.bgra));
  }
  return made;
}

}  // namespace glim
