#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "render/garlands.hpp"

namespace glim {
namespace {

using Spans = std::vector<std::pair<double, double>>;

TEST(Garlands, SegmentsKeepClearOfCornersAndDropShortPieces) {
  // Window at x = 100, 400 wide, corners of radius 8: usable [112, 488].
  const Spans spans = {{100.0, 150.0}, {200.0, 241.0}, {300.0, 500.0}};
  const auto segs = garland_segments(spans, 100.0, 400.0, 8.0);
  ASSERT_EQ(segs.size(), 2u);  // [112,150] is 38 long: dropped
  EXPECT_EQ(segs[0], (GarlandSegment{100.0, 141.0}));
  EXPECT_EQ(segs[1], (GarlandSegment{200.0, 388.0}));
  // Exactly 40 long is not enough.
  EXPECT_TRUE(garland_segments(Spans{{100.0, 156.0}}, 100.0, 400.0, 12.0).empty());
  EXPECT_EQ(garland_layout_key(segs), "100:141,200:388");
  EXPECT_EQ(garland_layout_key(garland_segments(Spans{{0.0, 300.5}}, 0.0, 300.5, 0.0)), "4:296.5");
}

TEST(Garlands, WireScallopsAndBulbsFollowTheLayout) {
  const std::vector<GarlandSegment> segs = {{10.0, 140.0}, {200.0, 260.0}};
  const GarlandGeometry g = build_garland(segs, 7919 * 3 + 2, GarlandStyle::Classic);
  ASSERT_EQ(g.wires.size(), 2u);
  const auto& w = g.wires[0];
  EXPECT_DOUBLE_EQ(w.front().x, 10.0);
  EXPECT_DOUBLE_EQ(w.front().y, 3.5);
  EXPECT_DOUBLE_EQ(w.back().x, 140.0);
  for (const Point& p : w) {
    EXPECT_GE(p.y, 3.5 - 1e-12);
    EXPECT_LE(p.y, 8.0 + 1e-12);
  }
  EXPECT_NEAR(w[8].y, 8.0, 1e-9);  // 32 units in: the bottom of the first scallop
  // Bulbs at d + 7.5, then every 15 while x < e - 3: 17.5 ... 122.5 (8) and 207.5 ... 252.5 (4).
  ASSERT_EQ(g.bulbs.size(), 12u);
  EXPECT_DOUBLE_EQ(g.bulbs[0].at.x, 17.5);
  EXPECT_DOUBLE_EQ(g.bulbs[7].at.x, 122.5);
  EXPECT_DOUBLE_EQ(g.bulbs[8].at.x, 207.5);
  // Colours continue across segments from seed = id mod 7919 = 2.
  const auto pal = garland_palette(GarlandStyle::Classic);
  for (size_t n = 0; n < g.bulbs.size(); ++n) {
    EXPECT_EQ(g.bulbs[n].color, pal[(2 + n) % 5]) << n;
    EXPECT_EQ(g.bulbs[n].glow_group, static_cast<int>((7 * n + n / 3) % 5));
  }
}

TEST(Garlands, PalettesAndGlowGroups) {
  EXPECT_EQ(garland_palette(GarlandStyle::Classic).size(), 5u);
  EXPECT_EQ(garland_palette(GarlandStyle::Warm).size(), 3u);
  EXPECT_EQ(garland_palette(GarlandStyle::Icy).size(), 4u);
  EXPECT_EQ(garland_palette(GarlandStyle::Candy).size(), 4u);
  EXPECT_EQ(garland_palette(GarlandStyle::Candy)[1], (Color{1.0, 0.96, 0.96}));
  // Neighbouring bulbs never share a group, and fifteen bulbs fill all five.
  std::set<int> groups;
  for (size_t i = 0; i < 15; ++i) {
    groups.insert(garland_glow_group(i));
    if (i > 0) {
      EXPECT_NE(garland_glow_group(i), garland_glow_group(i - 1));
    }
  }
  EXPECT_EQ(groups.size(), 5u);
}

TEST(Garlands, TwinkleCurveDimsRisesAndRepeats) {
  const double u1 = 0.5, u2 = 0.4;
  const OpacityCurve c = twinkle_curve(u1, u2, 1.0, false);
  const double period = (0.8 + 0.45 * u1) * 1.3;
  const double t0 = 0.4 * period;
  EXPECT_NEAR(c.value_at(0.0), 0.12 + 0.88 * 0.4, 1e-12);
  EXPECT_NEAR(c.value_at(t0), 0.12, 1e-9);
  EXPECT_NEAR(c.value_at(t0 + period), 1.0, 1e-9);
  EXPECT_NEAR(c.value_at(t0 + 2 * period - 1e-9), 0.12, 1e-6);
  // Repeats the rise and fall for ever.
  for (double t : {0.1, 0.37, 0.9}) {
    EXPECT_NEAR(c.value_at(t0 + t * period), c.value_at(t0 + t * period + 2 * period * 7), 1e-9);
  }
  for (double t = 0; t < 10; t += 0.01) {
    EXPECT_GE(c.value_at(t), 0.12 - 1e-9);
    EXPECT_LE(c.value_at(t), 1.0 + 1e-9);
  }
  // The setting sets the speed; 0 counts as 0.2 and saver mode slows by 0.6.
  EXPECT_NEAR(twinkle_curve(u1, u2, 0.0, false).repeat_length, 2 * period / 0.2, 1e-9);
  EXPECT_NEAR(twinkle_curve(u1, u2, 1.0, true).repeat_length, 2 * period / 0.6, 1e-9);
  // A start level near zero still gets a short first ease.
  EXPECT_NEAR(twinkle_curve(u1, 0.0, 1.0, false).segments[1].begin, 0.05, 1e-12);
}

}  // namespace
}  // namespace glim
