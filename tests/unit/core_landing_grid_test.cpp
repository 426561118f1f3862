#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/landing_grid.hpp"
#include "core/world.hpp"

namespace glim {
namespace {

std::vector<uint32_t> containing(const std::vector<Target>& targets, double x) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < targets.size(); ++i) {
    const Surface& s = *targets[i].surface;
    if (!(x < s.left || x > s.left + s.width)) out.push_back(i);
  }
  return out;
}

TEST(LandingGrid, CandidatesHoldEveryContainingTargetInOrder) {
  Rng rng(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<Surface> surfaces;
    const int n = 1 + static_cast<int>(rng.below(40));
    const double spread = round % 4 == 0 ? 50.0 : 12000.0;  // narrow desktops use one strip
    for (int i = 0; i < n; ++i) {
      surfaces.emplace_back(i, rng.range(-3000.0, spread), rng.range(0.0, 1400.0),
                            rng.range(1.0, 1500.0), 15.0, 8.0);
    }
    std::vector<Target> targets;
    for (Surface& s : surfaces) targets.push_back(Target{Target::Kind::Cap, s.id, &s});
    LandingGrid grid;
    grid.build(targets, round % 2 == 1 ? Crests::Measure : Crests::Skip);
    for (int q = 0; q < 500; ++q) {
      // Include the exact ends of the surfaces, where an off-by-one strip would show.
      double x = rng.range(-3500.0, spread + 2000.0);
      if (q % 5 == 0) {
        const Surface& s = surfaces[rng.below(surfaces.size())];
        x = q % 10 == 0 ? s.left : s.left + s.width;
      }
      std::vector<uint32_t> got;
      for (const LandingGrid::Entry& e : grid.candidates(x)) got.push_back(e.target);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      for (const uint32_t want : containing(targets, x)) {
        EXPECT_TRUE(std::find(got.begin(), got.end(), want) != got.end())
            << "x " << x << " target " << want;
      }
      // Asked with a height, a strip answers all of its entries or, when the height is above
      // every entry's crest, none.
      const double y = rng.range(-100.0, 1500.0);
      const auto all = grid.candidates(x);
      const auto below = grid.candidates(x, y);
      if (below.empty()) {
        for (const LandingGrid::Entry& e : all) EXPECT_LT(y, e.crest) << "x " << x;
      } else {
        EXPECT_EQ(below.data(), all.data());
        EXPECT_EQ(below.size(), all.size());
      }
    }
  }
}

TEST(LandingGrid, EmptyAndBrokenGeometry) {
  LandingGrid grid;
  grid.build({}, Crests::Measure);
  EXPECT_TRUE(grid.candidates(10.0).empty());

  std::vector<Surface> surfaces;
  surfaces.emplace_back(1, 100.0, 500.0, 200.0, 15.0, 0.0);
  surfaces.emplace_back(2, std::nan(""), 500.0, 200.0, 15.0, 0.0);
  surfaces.emplace_back(3, 100.0, 500.0, 0.0, 15.0, 0.0);
  std::vector<Target> targets;
  for (Surface& s : surfaces) targets.push_back(Target{Target::Kind::Cap, s.id, &s});
  grid.build(targets, Crests::Measure);
  for (const double x : {100.0, 150.0, 300.0, std::nan("")}) {
    const auto got = grid.candidates(x);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.front().target, 0u);
  }
}

TEST(LandingGrid, CrestStaysAboveAnySnowDepositsCanMake) {
  Surface s(1, 0.0, 500.0, 300.0, 15.0, 8.0);
  s.heights[40] = 30.0;  // deeper than a deposit could make it, after a smaller drift depth
  std::vector<Target> targets{Target{Target::Kind::Cap, 1, &s}};
  LandingGrid grid;
  grid.build(targets, Crests::Measure);
  const double crest = grid.candidates(150.0).front().crest;
  EXPECT_LE(crest, 500.0 - 30.0);
  Rng rng(9);
  for (int i = 0; i < 2000; ++i)
    s.deposit(rng.range(0.0, 300.0), rng.range(0.0, 50.0), 2.2, Texture::Uneven);
  for (double x = 0.0; x <= 300.0; x += 0.5) EXPECT_GE(s.snow_top(x).y, crest);

  grid.build(targets, Crests::Skip);
  EXPECT_EQ(grid.candidates(150.0).front().crest, -INFINITY);
}

}  // namespace
}  // namespace glim
