#include <gtest/gtest.h>

#include <cmath>

#include "render/flakes.hpp"
#include "render/sprites.hpp"
#include "render_fakes.hpp"

namespace glim {
namespace {

Particle particle(ParticleKind kind) {
  Particle p;
  p.kind = kind;
  p.x = 100.0;
  p.y = 50.0;
  p.size = 2.0;
  p.alpha = 0.8;
  p.phase = 0.0;
  p.sway = 0.0;
  p.life = 0.15;
  p.angle = 0.5;
  return p;
}

TEST(Flakes, EachKindHasItsSizeOpacityAndCell) {
  const struct {
    ParticleKind kind;
    double diameter, opacity;
    uint32_t cell;
  } cases[] = {
      {ParticleKind::Flake, 2.6 * 2 * 0.93, 0.8 * 0.88, kCellBrightDot},
      {ParticleKind::Clump, 5.0, 0.8, kCellClump},
      {ParticleKind::Puff, 6.0, 0.8 * 0.3, kCellDimDot},
      {ParticleKind::Sparkle, 4.5 * 2 * 0.75, 0.15 * 1.5, kCellSparkle},
      {ParticleKind::Landed, 5.2, 0.8 * 0.5, kCellBrightDot},
  };
  for (const auto& c : cases) {
    const FlakeLook look = flake_look(particle(c.kind));
    EXPECT_NEAR(look.diameter, c.diameter, 1e-12) << static_cast<int>(c.kind);
    EXPECT_NEAR(look.opacity, c.opacity, 1e-12) << static_cast<int>(c.kind);
    EXPECT_EQ(look.cell_x, c.cell);
    EXPECT_EQ(look.rotated, c.kind == ParticleKind::Clump);
  }
  Particle landed = particle(ParticleKind::Landed);
  landed.life = 0.5;  // fully there until its last 0.3 s
  EXPECT_NEAR(flake_look(landed).opacity, 0.8, 1e-12);
}

TEST(Flakes, OneBatchOrOneBitmapPerSpriteWithinTheMargin) {
  std::vector<Particle> ps;
  for (double x : {-10.0, -10.5, 500.0, 1010.0, 1011.0}) {
    Particle p = particle(ParticleKind::Flake);
    p.x = x;
    p.alpha = 2.0;  // clamped to full
    ps.push_back(p);
  }
  ps.push_back(particle(ParticleKind::Clump));
  std::vector<Sprite> scratch;
  testing::CountingCanvas batch;
  EXPECT_EQ(draw_flakes(batch, ps, {0, 0, 1000, 600}, {1, 128, 32}, scratch), 4u);
  EXPECT_EQ(batch.sprites, 4);
  EXPECT_EQ(batch.antialias_mode(), AntialiasMode::PerPrimitive);  // restored
  EXPECT_EQ(scratch[0].color, (Color{1, 1, 1, 1}));
  EXPECT_EQ(scratch[0].source.left, kCellBrightDot);
  EXPECT_EQ(scratch[0].source.right, kCellBrightDot + 32);
  // The clump turns about its own centre.
  const Sprite& clump = scratch[3];
  const Point centre = clump.transform.apply({100.0, 50.0});
  EXPECT_NEAR(centre.x, 100.0, 1e-9);
  EXPECT_NEAR(centre.y, 50.0, 1e-9);
  EXPECT_NEAR(clump.transform.m12, std::sin(0.5), 1e-12);

  testing::CountingCanvas single;
  single.sprite_batch = false;
  const Matrix base = Matrix::scale(0.5, 0.5);
  single.set_transform(base);
  EXPECT_EQ(draw_flakes(single, ps, {0, 0, 1000, 600}, {1, 128, 32}, scratch), 4u);
  EXPECT_EQ(single.bitmaps, 4);
  EXPECT_EQ(single.transform(), base);
}

}  // namespace
}  // namespace glim
