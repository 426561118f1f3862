#include <gtest/gtest.h>

#include "x11/x11_presenter.hpp"

namespace glim::x11 {
namespace {

std::vector<std::array<int, 4>> boxes(const TileDamage& d) {
  std::vector<std::array<int, 4>> out;
  for (const XRectangle& r : d.rectangles()) out.push_back({r.x, r.y, r.width, r.height});
  return out;
}

TEST(X11TileDamage, CoversEachDamagedTileOnceWithOneRectanglePerRunAndClipsToTheSurface) {
  TileDamage d;
  d.reset(30, 20);  // 4 x 3 tiles of 8, the last column and row cut short
  EXPECT_TRUE(d.empty());
  d.add(3, 2, 10, 3);     // tiles (0,0) and (1,0)
  d.add(25, 17, 40, 40);  // the corner tile, and nothing outside the surface
  d.add(-5, -5, 2, 2);    // entirely outside
  d.add(4, 4, 0, 5);      // empty
  EXPECT_FALSE(d.empty());
  EXPECT_EQ(boxes(d), (std::vector<std::array<int, 4>>{{0, 0, 16, 8}, {24, 16, 6, 4}}));
  d.add_all();
  EXPECT_EQ(boxes(d),
            (std::vector<std::array<int, 4>>{{0, 0, 30, 8}, {0, 8, 30, 8}, {0, 16, 30, 4}}));
  d.reset(30, 20);
  EXPECT_TRUE(boxes(d).empty());
}

}  // namespace
}  // namespace glim::x11
