#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/rng.hpp"
#include "core/surface.hpp"

namespace glim {
namespace {

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// A 300-unit ledge with square ends and room for deep snow.
Surface deep_ledge() { return Surface(77, 100.0, 500.0, 300.0, 1000.0, 0.0); }

TEST(SurfaceShape, ColumnsNoiseAndDefaults) {
  Surface s(1, 10.0, 20.0, 301.0, 15.0, 0.0);
  EXPECT_EQ(s.column_count(), 101u);
  EXPECT_EQ(s.displayed.size(), 101u);
  ASSERT_EQ(s.spans.size(), 1u);
  EXPECT_EQ(s.spans[0], std::make_pair(10.0, 311.0));
  EXPECT_EQ(s.fade, 1.0);
  EXPECT_FALSE(s.changed || s.hidden || s.blocked || s.has_taskbar);

  // Phase from the low 16 bits of id * 31153: 31153 / 6553.6.
  const double phase = 31153.0 / 6553.6;
  for (size_t i : {size_t{0}, size_t{7}, size_t{100}}) {
    const double fi = static_cast<double>(i);
    EXPECT_DOUBLE_EQ(s.noise[i],
                     0.6 * std::sin(0.19 * fi + phase) + 0.4 * std::sin(0.071 * fi + 1.7 * phase));
  }
  // The product wraps modulo 2^64 before the low bits are taken.
  Surface big(0xFFFFFFFFFFFFFFFFull, 0, 0, 30, 15, 0);
  const double wrapped = static_cast<double>((0xFFFFFFFFFFFFFFFFull * 31153u) % 65536u) / 6553.6;
  EXPECT_DOUBLE_EQ(big.noise[0], 0.6 * std::sin(wrapped) + 0.4 * std::sin(1.7 * wrapped));

  // One unit wide still has two columns, but no column centre lies on it.
  Surface tiny(2, 0.0, 0.0, 1.0, 15.0, 0.0);
  EXPECT_EQ(tiny.column_count(), 2u);
  EXPECT_EQ(tiny.capacity(0), 0.0);
  EXPECT_EQ(tiny.capacity(1), 0.0);
  tiny.deposit(0.5, 10.0, 2.2, Texture::Uneven);
  tiny.settle(0.05);
  EXPECT_EQ(sum(tiny.heights), 0.0);
}

TEST(SurfaceShape, CapacityAndCornerDropNearRoundedEnds) {
  Surface s(3, 0.0, 100.0, 300.0, 15.0, 8.0);
  // The first column's centre (1.5) lies inside the cleared 2.8 units.
  EXPECT_EQ(s.capacity(0), 0.0);
  EXPECT_EQ(s.capacity(99), 0.0);
  // Column 1: 4.5 from the end, 1.7 past the clearance: 0.6 + 0.85.
  EXPECT_DOUBLE_EQ(s.capacity(1), 0.5 * (4.5 - 2.8) + 0.6);
  EXPECT_DOUBLE_EQ(s.capacity(98), s.capacity(1));
  EXPECT_DOUBLE_EQ(s.capacity(50), 15.0 * (1.0 + 0.12 * s.noise[50]));

  Surface square(3, 0.0, 100.0, 300.0, 15.0, 0.0);
  EXPECT_DOUBLE_EQ(square.capacity(0), 0.5 * 1.5 + 0.6);

  EXPECT_EQ(s.corner_drop(0.0), 8.0);
  EXPECT_EQ(s.corner_drop(-5.0), 8.0);
  EXPECT_EQ(s.corner_drop(8.0), 0.0);
  EXPECT_EQ(s.corner_drop(150.0), 0.0);
  EXPECT_DOUBLE_EQ(s.corner_drop(4.0), 8.0 - std::sqrt(64.0 - 16.0));
  EXPECT_DOUBLE_EQ(s.corner_drop(296.0), s.corner_drop(4.0));
}

TEST(SurfaceDeposit, EdgesAndConservation) {
  Surface s = deep_ledge();
  s.deposit(100.0 - 0.1, 5.0, 2.2, Texture::Even);
  EXPECT_EQ(sum(s.heights), 0.0);
  s.deposit(100.0 + 300.0, 5.0, 2.2, Texture::Even);  // column 100 does not exist
  EXPECT_EQ(sum(s.heights), 0.0);

  // In the middle, below every capacity, the whole amount lands, centred on the column.
  s.deposit(250.5, 1.0, 2.2, Texture::Uneven);
  EXPECT_NEAR(sum(s.heights), 1.0, 1e-12);
  EXPECT_EQ(s.heights[50 - 7], 0.0);  // half window: ceil(max(5.5, 6)) = 6 columns
  EXPECT_GT(s.heights[50 - 6], 0.0);
  EXPECT_GT(s.heights[50 + 6], 0.0);
  EXPECT_EQ(s.heights[50 + 7], 0.0);

  // At the last column the snow spreads only to the left.
  Surface end = deep_ledge();
  end.deposit(399.0, 1.0, 2.2, Texture::Even);
  EXPECT_GT(end.heights[99], 0.0);
  EXPECT_GT(end.heights[93], 0.0);
  EXPECT_EQ(end.heights[92], 0.0);
  EXPECT_FALSE(end.changed);
}

TEST(SurfaceDeposit, CutsAfterSixtyFourColumnsAndAtCapacity) {
  Surface s = deep_ledge();
  // Spread 20: 50 columns each side of column 50, so columns 0..100 clipped to 0..99; only
  // the first 64 of them take snow.
  s.deposit(250.5, 10.0, 20.0, Texture::Even);
  EXPECT_GT(s.heights[0], 0.0);
  EXPECT_GT(s.heights[63], 0.0);
  EXPECT_EQ(s.heights[64], 0.0);
  EXPECT_NEAR(sum(s.heights), 10.0, 1e-9);

  Surface shallow(5, 0.0, 0.0, 300.0, 2.0, 0.0);
  shallow.heights[50] = 50.0;  // above capacity: cut down by the deposit
  shallow.deposit(151.5, 100.0, 2.2, Texture::Even);
  for (size_t i = 0; i < shallow.column_count(); ++i) {
    EXPECT_LE(shallow.heights[i], shallow.capacity(i)) << i;
  }
  EXPECT_DOUBLE_EQ(shallow.heights[50], shallow.capacity(50));
}

TEST(SurfaceSettle, SweepCapacityAndCrumbs) {
  // Two columns 5 and 0 deep, dt 0.05: k = 0.0175, k2 = 0.35, so 0.0875 + 1.365 = 1.4525
  // moves right; then both exceed their capacity of 1.35 and lose 40 % of the excess.
  Surface pair(9, 0.0, 0.0, 6.0, 100.0, 0.0);
  pair.heights = {5.0, 0.0};
  pair.settle(0.05);
  const double cap = 0.5 * 1.5 + 0.6;
  EXPECT_NEAR(pair.heights[0], 3.5475 - (3.5475 - cap) * 0.4, 1e-12);
  EXPECT_NEAR(pair.heights[1], 1.4525 - (1.4525 - cap) * 0.4, 1e-12);

  // Small differences diffuse slowly; a flat field stays flat.
  Surface s = deep_ledge();
  s.heights.assign(100, 1.0);
  s.heights[50] = 1.5;
  const double before = sum(s.heights);
  s.settle(0.02);
  EXPECT_NEAR(sum(s.heights), before, 1e-9);  // the sweep conserves snow below capacity
  EXPECT_DOUBLE_EQ(s.heights[30], 1.0);
  EXPECT_LT(s.heights[50], 1.5);

  // Capacity follows a changed depth limit or corner at once.
  Surface limited = deep_ledge();
  limited.heights.assign(100, 10.0);
  limited.settle(0.01);
  limited.max_depth = 4.0;
  limited.corner_radius = 20.0;
  limited.settle(1.0);  // r = 1: everything above capacity goes
  for (size_t i = 0; i < limited.column_count(); ++i) {
    EXPECT_LE(limited.heights[i], limited.capacity(i) + 1e-12) << i;
  }
  EXPECT_EQ(limited.heights[1], 0.0);  // within 0.35 x 20 of the end

  // A lone crumb between empty neighbours goes; next to real snow it stays.
  Surface crumbs = deep_ledge();
  crumbs.heights[20] = 0.05;
  crumbs.heights[40] = 0.05;
  crumbs.heights[41] = 0.5;
  crumbs.heights[0] = 0.05;  // an end column only looks inwards
  crumbs.settle(0.0);
  EXPECT_EQ(crumbs.heights[20], 0.0);
  EXPECT_EQ(crumbs.heights[0], 0.0);
  EXPECT_GT(crumbs.heights[40], 0.0);
}

TEST(SurfaceSettle, SettlingAndEasingTogetherEqualsOneByOne) {
  // Lengths that finish the side-by-side lanes at different times, with one- and
  // two-column surfaces among them, rough snow so both flow terms act, specks for the crumb
  // rule, drawn depths above and below the true ones, and changed surfaces among them.
  Rng rng(41);
  std::vector<Surface> alone;
  for (const double width : {1900.0, 3.0, 300.0, 6.0, 301.0, 1200.0, 0.0, 45.0, 2560.0}) {
    Surface s(alone.size(), 0.0, 900.0, width, 15.0, 8.0);
    for (double& h : s.heights) {
      const double u = rng.unit();
      h = u < 0.3 ? rng.range(0.0, 14.0) : u < 0.5 ? rng.range(0.0, 0.09) : rng.range(0.0, 1.0);
    }
    for (double& d : s.displayed) d = rng.range(0.0, 14.0);
    s.changed = alone.size() % 3 == 0;
    alone.push_back(s);
  }
  std::vector<Surface> together = alone;
  std::vector<Surface*> all;
  for (Surface& s : together) all.push_back(&s);
  for (const double dt : {1.0 / 30.0, 0.0, 0.2, -0.1}) {
    for (Surface& s : alone) {
      s.settle(dt);
      s.ease_display(dt);
    }
    Surface::settle_and_ease_all(all, dt);
    for (size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(together[i], alone[i]) << i << " " << dt;
  }
  Surface::settle_and_ease_all({}, 0.1);
}

TEST(SurfaceDisplay, EasesUpAndDropsBothWays) {
  const double dt = 1.0 / 30.0;
  Surface s = deep_ledge();
  s.heights[10] = 2.0;      // rise
  s.displayed[20] = 3.0;    // drop
  s.heights[30] = 1.00005;  // within the snap distance
  s.displayed[30] = 1.0;
  EXPECT_FALSE(s.ease_display(dt));
  EXPECT_DOUBLE_EQ(s.displayed[10], 2.0 * (1.0 - std::exp(-5.0 * dt)));
  EXPECT_DOUBLE_EQ(s.displayed[20], 3.0 + (-3.0) * (1.0 - std::exp(-28.0 * dt)));
  EXPECT_EQ(s.displayed[30], s.heights[30]);
  // The largest move (the drop, about 1.82) is past the redraw threshold.
  EXPECT_EQ(s.change_count, 1u);
  EXPECT_EQ(s.display_change, 0.0);

  // While the shape changed this frame, drops are immediate and any move counts.
  Surface c = deep_ledge();
  c.changed = true;
  c.displayed[5] = 2.0;
  c.heights[6] = 0.01;
  EXPECT_TRUE(c.ease_display(dt));
  EXPECT_EQ(c.displayed[5], 0.0);
  EXPECT_EQ(c.change_count, 1u);

  // Small moves accumulate until they reach 0.12.
  Surface slow = deep_ledge();
  slow.heights[5] = 0.2;
  int frames = 0;
  while (slow.change_count == 0 && frames < 100) {
    slow.ease_display(dt);
    ++frames;
  }
  EXPECT_EQ(slow.change_count, 1u);
  EXPECT_GT(frames, 1);
}

TEST(SurfaceMelt, ThinSnowClears) {
  Surface s = deep_ledge();
  s.heights[1] = 1.0;
  s.heights[2] = 0.5;
  s.melt(0.25);
  EXPECT_DOUBLE_EQ(s.heights[1], 0.75);
  EXPECT_EQ(s.heights[2], 0.0);
}

TEST(SurfaceMoveResize, ResamplesOnlyRealWidthChanges) {
  Surface s = deep_ledge();
  for (size_t i = 0; i < 100; ++i) s.heights[i] = s.displayed[i] = 0.1 * static_cast<double>(i);

  s.move_resize(50.0, 400.0, 300.5);
  EXPECT_EQ(s.left, 50.0);
  EXPECT_EQ(s.top, 400.0);
  EXPECT_EQ(s.width, 300.0);
  EXPECT_EQ(s.column_count(), 100u);
  EXPECT_FALSE(s.changed);

  const std::vector<double> old_noise = s.noise;
  s.move_resize(50.0, 400.0, 150.0);
  ASSERT_EQ(s.column_count(), 50u);
  EXPECT_EQ(s.displayed.size(), 50u);
  ASSERT_EQ(s.noise.size(), 50u);
  EXPECT_EQ(s.noise[10], old_noise[10]);  // same id, same texture
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.change_count, 1u);
  for (size_t k = 0; k < 50; ++k) {
    const double g = static_cast<double>(k) / 49.0 * 99.0;
    EXPECT_NEAR(s.heights[k], std::min(0.1 * g, s.capacity(k)), 1e-12) << k;
    EXPECT_NEAR(s.displayed[k], s.heights[k], 1e-12) << k;
  }
  // The ends were cut to their new capacities.
  EXPECT_DOUBLE_EQ(s.heights[49], s.capacity(49));
}

TEST(SurfaceShed, ThinSnowStaysAndFullDropEmpties) {
  std::vector<SnowDrop> drops;
  const SnowSpawn record = [&](const SnowDrop& d) { drops.push_back(d); };

  Surface thin = deep_ledge();
  thin.heights.assign(100, 0.3);
  thin.shed(1.0, 0.0, 0.0, ShedMode::Dropped, record);
  EXPECT_TRUE(drops.empty());
  EXPECT_FALSE(thin.changed);

  Surface s = deep_ledge();
  for (size_t i = 0; i < 10; ++i) s.heights[40 + i] = 1.0 + 0.1 * static_cast<double>(i);
  const double total = sum(s.heights);
  s.shed(1.0, 0.0, 0.0, ShedMode::Dropped, record);
  EXPECT_EQ(sum(s.heights), 0.0);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.change_count, 1u);
  ASSERT_EQ(drops.size(), 3u);  // 4 + 4 + 2 columns
  double spawned = 0.0;
  for (const SnowDrop& d : drops) {
    spawned += d.amount;
    EXPECT_EQ(d.source, 77u);
    EXPECT_EQ(d.drop, Drop::Yes);
    EXPECT_EQ(d.half_width, 6.0);
    EXPECT_LT(d.y, 500.0);  // on top of the snow
  }
  EXPECT_NEAR(spawned, total, 1e-12);
  // The first group's centroid lies over its four columns.
  EXPECT_GT(drops[0].x, s.column_center(40));
  EXPECT_LT(drops[0].x, s.column_center(43));

  // A deep drift with shallow columns (a quarter of the deepest) still empties completely:
  // a window that is maximised and restored must come back bare.
  Surface deep = deep_ledge();
  for (size_t i = 0; i < 20; ++i) deep.heights[40 + i] = i % 2 == 0 ? 16.8 : 4.2;
  drops.clear();
  const double deep_total = sum(deep.heights);
  deep.shed(1.0, 0.0, 0.0, ShedMode::Dropped, record);
  EXPECT_EQ(sum(deep.heights), 0.0);
  double deep_spawned = 0.0;
  for (const SnowDrop& d : drops) deep_spawned += d.amount;
  EXPECT_NEAR(deep_spawned, deep_total, 1e-9);
}

TEST(SurfaceShed, CoveredSnowVanishesAndModesDiffer) {
  std::vector<SnowDrop> drops;
  const SnowSpawn record = [&](const SnowDrop& d) { drops.push_back(d); };

  Surface s = deep_ledge();
  s.heights.assign(100, 2.0);
  s.spans = {{100.0, 130.0}};  // only the first ten columns show
  s.shed(1.0, 0.0, 0.0, ShedMode::Dropped, record);
  double spawned = 0.0;
  for (const SnowDrop& d : drops) spawned += d.amount;
  EXPECT_NEAR(spawned, 20.0, 1e-12);
  EXPECT_EQ(sum(s.heights), 0.0);

  // Heaps: only columns above 1.1 x the mean lose snow.
  Surface heaps = deep_ledge();
  heaps.heights.assign(100, 1.0);
  heaps.heights[50] = 5.0;
  heaps.shed(0.5, 0.0, 0.0, ShedMode::Heaps, record);
  EXPECT_EQ(heaps.heights[10], 1.0);
  EXPECT_LT(heaps.heights[50], 5.0);

  // Thrown sideways to the right, the left (trailing) end loses more.
  Surface thrown = deep_ledge();
  thrown.heights.assign(100, 2.0);
  thrown.shed(0.2, 300.0, 0.0, ShedMode::Thrown, record);
  EXPECT_LT(thrown.heights[5], thrown.heights[94]);
  EXPECT_EQ(drops.back().drop, Drop::No);
  EXPECT_EQ(drops.back().vx, 300.0);
}

TEST(SurfaceLayers, PrefillAndRestore) {
  Surface s(11, 0.0, 0.0, 600.0, 15.0, 8.0);
  s.prefill();
  EXPECT_EQ(s.heights[0], 0.0);
  const size_t mid = 100;
  EXPECT_DOUBLE_EQ(s.heights[mid],
                   std::min(s.capacity(mid), (1.0 + 0.3 * s.noise[mid]) * 0.5 * 15.0));
  // Within 40 units of an end the layer fades in smoothly.
  const double e0 = s.column_center(5);
  const double t = e0 / 40.0;
  EXPECT_DOUBLE_EQ(
      s.heights[5],
      std::min(s.capacity(5), (3.0 - 2.0 * t) * (t * t) * (1.0 + 0.3 * s.noise[5]) * 0.5 * 15.0));

  Surface dock(~0ull, 0.0, 0.0, 300.0, 22.0, 0.0);
  dock.restore({0.0, 10.0, -4.0});
  EXPECT_EQ(dock.heights[0], 0.0);
  // Column 33 of 100 sits at g = 33/99*2 = 0.667 between 0 and 10.
  EXPECT_DOUBLE_EQ(dock.heights[33], std::min(dock.capacity(33), 10.0 * (33.0 / 99.0 * 2.0)));
  EXPECT_EQ(dock.heights[99], 0.0);  // negative values become 0
  EXPECT_EQ(sum(dock.displayed), 0.0);

  Surface untouched(~0ull, 0.0, 0.0, 300.0, 22.0, 0.0);
  untouched.restore({5.0});
  EXPECT_EQ(sum(untouched.heights), 0.0);
  untouched.restore({5.0, std::nan("")});
  for (double h : untouched.heights) EXPECT_TRUE(std::isfinite(h));
}

TEST(SurfaceQueries, TopsSlopeSpansAndProfile) {
  Surface s(4, 0.0, 100.0, 300.0, 15.0, 8.0);
  s.heights[50] = 6.0;
  s.displayed[50] = 2.0;
  EXPECT_EQ(s.snow_top(151.0), (LedgePoint{94.0, 0.0}));
  EXPECT_EQ(s.shown_top(151.0), 98.0);
  EXPECT_EQ(s.base_y(151.0), (LedgePoint{100.0, 0.0}));
  // Off the columns only the corner drop counts.
  EXPECT_EQ(s.snow_top(-1.0), (LedgePoint{108.0, 8.0}));
  EXPECT_EQ(s.shown_top(301.0), 108.0);
  // Rising to column 50 from the left: the surface falls to the right after it.
  EXPECT_DOUBLE_EQ(s.slope(151.0, 3.0), (100.0 - 100.0) / 6.0);
  EXPECT_DOUBLE_EQ(s.slope(150.0 - 1.5, 1.5), (94.0 - 100.0) / 3.0);
  EXPECT_DOUBLE_EQ(s.slope(152.5, 0.25), 0.0);

  s.spans = {{0.0, 50.0}, {80.0, 120.0}};
  EXPECT_TRUE(s.in_span(50.0));
  EXPECT_TRUE(s.in_span(80.0));
  EXPECT_FALSE(s.in_span(65.0));
  EXPECT_FALSE(s.in_span(120.5));

  Surface p(4, 0.0, 0.0, 12.0, 15.0, 0.0);
  p.heights = {1.25, 0.04, 0.05, 2.349999};
  EXPECT_EQ(p.export_profile(), (std::vector<double>{1.3, 0.0, 0.1, 2.3}));
}

TEST(SurfaceSpill, DropsWhenHeavyOrOld) {
  std::vector<SnowDrop> drops;
  const SnowSpawn record = [&](const SnowDrop& d) { drops.push_back(d); };
  Surface s(21, 100.0, 300.0, 400.0, 15.0, 8.0);

  s.spill_left = 10.0;  // heavy: drops at once
  s.spill_right = 2.0;  // light: waits 0.18 s
  s.advance_spill(0.1, Vec2{-40.0, 30.0}, record);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].x, 101.0);
  EXPECT_DOUBLE_EQ(drops[0].y, 300.0 + s.corner_drop(101.0) - 3.0);
  EXPECT_EQ(drops[0].amount, 10.0);
  EXPECT_EQ(drops[0].vx, -20.0);
  EXPECT_EQ(drops[0].vy, 20.0 + 0.4 * 30.0);
  EXPECT_EQ(drops[0].half_width, 4.0);
  EXPECT_EQ(drops[0].drop, Drop::No);
  EXPECT_EQ(s.spill_left, 0.0);
  EXPECT_EQ(s.spill_left_age, 0.0);
  EXPECT_DOUBLE_EQ(s.spill_right_age, 0.1);
  EXPECT_TRUE(s.changed);
  EXPECT_EQ(s.change_count, 1u);

  s.advance_spill(0.05, Vec2{0.0, -50.0}, record);
  EXPECT_EQ(drops.size(), 1u);
  s.advance_spill(0.05, Vec2{0.0, -50.0}, record);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1].x, 499.0);
  EXPECT_EQ(drops[1].vy, 20.0);
  EXPECT_EQ(s.spill_right, 0.0);

  // A drop point covered by another window: the spill vanishes but still reshapes the cap.
  s.spans = {{200.0, 300.0}};
  s.spill_left = 12.0;
  s.advance_spill(0.01, Vec2{}, record);
  EXPECT_EQ(drops.size(), 2u);
  EXPECT_EQ(s.spill_left, 0.0);
  EXPECT_EQ(s.change_count, 3u);
}

TEST(SurfaceFade, TakesThreeTwentiethsOfASecondToTurn) {
  Surface d(~0ull, 0.0, 0.0, 300.0, 22.0, 0.0);
  d.hidden = true;
  d.advance_fade(0.05);
  EXPECT_NEAR(d.fade, 1.0 - 0.05 / 0.15, 1e-12);
  d.advance_fade(0.05);
  d.advance_fade(0.05);
  d.advance_fade(0.05);
  EXPECT_EQ(d.fade, 0.0);
  d.hidden = false;
  d.advance_fade(0.2);
  EXPECT_EQ(d.fade, 1.0);
}

}  // namespace
}  // namespace glim
