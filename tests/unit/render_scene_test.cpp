#include <gtest/gtest.h>

#include "core/world.hpp"
#include "render/scene.hpp"
#include "render_fakes.hpp"

namespace glim {
namespace {

using testing::FakeCompositor;

// A 1000 x 800 monitor at scale 1 with a world the tests fill in by hand.
struct SceneFixture {
  Settings settings;
  World world{settings, 7};
  OverlayScene scene;
  FakeCompositor comp;
  SceneFrame frame;

  SceneFixture() {
    frame.world = &world;
    frame.settings = &settings;
    frame.monitor_width = 1000;
    frame.monitor_height = 800;
  }

  Surface& add_cap(uint64_t handle, double left, double top, double width, double depth = 5.0) {
    Surface s(handle, left, top, width, 15.0, 0.0);
    for (size_t i = 2; i + 2 < s.column_count(); ++i) s.heights[i] = s.displayed[i] = depth;
    world.window_order.push_back(handle);  // later calls lie further back
    return world.caps.insert_or_assign(handle, std::move(s)).first->second;
  }

  Surface& add_dock(double depth = 6.0) {
    Surface d(~uint64_t{0}, 0.0, 760.0, 1000.0, 22.0, 0.0);
    d.has_taskbar = true;
    for (size_t i = 2; i + 2 < d.column_count(); ++i) d.heights[i] = d.displayed[i] = depth;
    world.docks.push_back(std::move(d));
    return world.docks.back();
  }

  FrameReport draw(double now) {
    frame.now = now;
    FrameReport r = draw_overlay(scene, comp, frame);
    EXPECT_TRUE(r.status.ok());
    return r;
  }

  FakeCompositor::Visual& cap_visual(uint64_t handle) {
    return comp.visuals.at(scene.caps.at(handle).visual);
  }
};

TEST(ScenePlan, PixelRectsAndSurfaceFits) {
  EXPECT_EQ(pixel_rect({10.2, 20.7, 5.0, 0.1}, 1.5), (PixelRect{15, 31, 8, 1}));
  EXPECT_EQ(pixel_rect({0, 0, 0, 0}, 1.0), (PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(pixel_rect({-1e12, 0, 10, 10}, 1.0).left, INT32_MIN);

  const struct {
    PixelSize current, wanted;
    SurfaceFit fit;
    std::optional<PixelSize> result;
  } cases[] = {
      {{0, 0}, {100, 40}, SurfaceFit::Exact, PixelSize{100, 40}},
      {{100, 40}, {100, 40}, SurfaceFit::Exact, std::nullopt},
      {{101, 40}, {100, 40}, SurfaceFit::Exact, PixelSize{100, 40}},
      {{0, 0}, {0, 0}, SurfaceFit::Exact, PixelSize{1, 1}},
      {{0, 0}, {100, 40}, SurfaceFit::Loose, PixelSize{141, 66}},
      {{141, 66}, {110, 45}, SurfaceFit::Loose, std::nullopt},  // grew a little: fits
      {{141, 66}, {142, 45}, SurfaceFit::Loose, PixelSize{193, 72}},
      {{300, 100}, {100, 40}, SurfaceFit::Loose, PixelSize{141, 66}},  // 30000 > 3 * 4000
      {{60, 60}, {10, 10}, SurfaceFit::Loose, std::nullopt},           // within the 4096 floor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surface_allocation(c.current, c.wanted, c.fit), c.result)
        << c.current.width << "x" << c.current.height << " -> " << c.wanted.width;
  }
}

TEST(ScenePlan, CapRepaintsAreThrottled) {
  struct Case {
    bool changed;
    bool saver;
    double period;
  };
  for (const Case c :
       {Case{false, false, 1.0 / 15}, Case{true, false, 1.0 / 30}, Case{false, true, 2.0 / 15}}) {
    SceneFixture f;
    f.frame.saver = c.saver;
    Surface& cap = f.add_cap(11, 100, 200, 300);
    std::vector<double> repaints;
    for (int i = 0; i < 120; ++i) {
      const double now = i / 120.0;
      ++cap.change_count;  // the snow changes every frame
      cap.changed = c.changed;
      if (f.draw(now).cap_repaints) repaints.push_back(now);
    }
    ASSERT_GE(repaints.size(), 2u);
    for (size_t i = 1; i < repaints.size(); ++i) {
      EXPECT_GT(repaints[i] - repaints[i - 1], c.period - 1e-9);
      EXPECT_LT(repaints[i] - repaints[i - 1], c.period + 1.0 / 120 + 1e-9);
    }
  }
  // An unchanged version is never repainted, however much time passes.
  SceneFixture f;
  f.add_cap(11, 100, 200, 300);
  f.draw(0.0);
  EXPECT_EQ(f.draw(5.0).cap_repaints, 0u);
}

TEST(ScenePlan, MovingAWindowOnlyMovesItsLayer) {
  SceneFixture f;
  f.add_cap(11, 100, 200, 300);
  Surface& b = f.add_cap(12, 500, 300, 300);
  f.draw(0.0);
  const auto a_before = f.cap_visual(11);
  const int draws = f.comp.total_draws();
  b.left += 40.0;  // the world moves the cap; its snow and version stay
  b.top -= 10.0;
  for (auto& span : b.spans) span = {span.first + 40.0, span.second + 40.0};
  const FrameReport r = f.draw(1.0);
  EXPECT_TRUE(r.presented);
  EXPECT_EQ(r.cap_repaints, 0u);
  EXPECT_FALSE(r.order_rebuilt);
  EXPECT_EQ(f.comp.total_draws(), draws);
  const auto& moved = f.cap_visual(12);
  EXPECT_EQ(moved.x, 490 + 40);
  EXPECT_EQ(moved.y, 300 - 10 - 15 - 8);
  EXPECT_EQ(moved.allocations, 1);
  EXPECT_EQ(f.cap_visual(11).moves, a_before.moves);
  // Nothing changed at all: nothing is presented.
  EXPECT_FALSE(f.draw(2.0).presented);
}

TEST(ScenePlan, CapVisualsFollowDesktopOrderAndDisappearWithTheirSnow) {
  SceneFixture f;
  f.add_cap(11, 100, 200, 300);  // frontmost
  f.add_cap(12, 150, 260, 300);
  f.draw(0.0);
  const VisualId front = f.scene.caps.at(11).visual, back = f.scene.caps.at(12).visual;
  // Garlands sit right above their window's cap.
  ASSERT_EQ(f.comp.visuals.at(1).children.size(), 4u);
  EXPECT_EQ(f.comp.visuals.at(1).children[0], back);
  EXPECT_EQ(f.comp.visuals.at(1).children[2], front);
  EXPECT_EQ(f.comp.caps_rebuilds, 1);
  f.draw(0.1);
  EXPECT_EQ(f.comp.caps_rebuilds, 1);
  // Raising window 12 reorders once.
  std::swap(f.world.window_order[0], f.world.window_order[1]);
  EXPECT_TRUE(f.draw(0.2).order_rebuilt);
  EXPECT_EQ(f.comp.visuals.at(1).children[0], front);
  // Snow gone and no spill: the cap's visual is released.
  Surface& cap = f.world.caps.at(12);
  std::fill(cap.heights.begin(), cap.heights.end(), 0.0);
  std::fill(cap.displayed.begin(), cap.displayed.end(), 0.0);
  f.draw(0.3);
  EXPECT_FALSE(f.scene.caps.contains(12));
  EXPECT_FALSE(f.comp.visuals.contains(back));
  // A little snow (too thin to draw) kept alive by a spill keeps its visual.
  std::fill(cap.displayed.begin(), cap.displayed.end(), 0.2);
  cap.spill_right = 0.5;
  f.draw(0.4);
  EXPECT_TRUE(f.scene.caps.contains(12));
}

TEST(ScenePlan, GarlandsOnlyOnTheTenTopmostWideWindows) {
  SceneFixture f;
  for (uint64_t h = 1; h <= 12; ++h) f.add_cap(h, 20.0 * h, 100.0 + 40.0 * h, 200.0);
  f.add_cap(20, 300, 700, 160.0);  // not wider than 160
  f.add_cap(21, 500, 720, 161.0);  // wide enough but 13th in z-order
  f.world.window_order = {21, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  f.draw(0.0);
  std::set<uint64_t> with;
  for (const auto& [h, g] : f.scene.garlands) with.insert(h);
  EXPECT_EQ(with, (std::set<uint64_t>{21, 1, 2, 3, 4, 5, 6, 7, 8}));

  // A window whose only visible piece is 40 units (after the corners) gets none.
  SceneFixture g;
  Surface& cap = g.add_cap(5, 100, 200, 300);
  g.frame.window_corner_radius = 8.0;
  cap.spans = {{100.0, 152.0}, {250.0, 400.0}};  // first piece: [112, 152] = 40
  g.draw(0.0);
  ASSERT_TRUE(g.scene.garlands.contains(5));
  EXPECT_EQ(g.scene.garlands.at(5).key, "150:288");
  cap.spans = {{100.0, 152.0}};
  g.draw(1.0);
  EXPECT_FALSE(g.scene.garlands.contains(5));

  // Off: no garlands at all.
  SceneFixture off;
  off.settings.garlands = false;
  off.add_cap(5, 100, 200, 300);
  off.draw(0.0);
  EXPECT_TRUE(off.scene.garlands.empty());
}

TEST(ScenePlan, GarlandLayoutIsBuiltOnceAndTwinklesInTheCompositor) {
  SceneFixture f;
  f.add_cap(5, 100, 200, 300);
  EXPECT_EQ(f.draw(0.0).garland_builds, 1u);
  const GarlandRecord& g = f.scene.garlands.at(5);
  ASSERT_EQ(g.glows.size(), 5u);  // 19 bulbs fill all five groups
  for (const LayerState& glow : g.glows) {
    const auto& v = f.comp.visuals.at(glow.visual);
    EXPECT_TRUE(v.animation.has_value());
    EXPECT_EQ(v.surface.width, 300u);
    EXPECT_EQ(v.surface.height, 18u);
  }
  EXPECT_EQ(f.comp.visuals.at(g.layer.visual).children.size(), 5u);
  // Twinkling costs no frames: nothing is rebuilt or repainted while the layout holds,
  // not even when the style changes.
  f.settings.garlandStyle = GarlandStyle::Icy;
  EXPECT_EQ(f.draw(1.0).garland_builds, 0u);
  // A change of the visible segments rebuilds it.
  f.world.caps.at(5).spans = {{100.0, 250.0}};
  EXPECT_EQ(f.draw(2.0).garland_builds, 1u);
  EXPECT_EQ(f.scene.garlands.at(5).key, "4:150");
}

TEST(ScenePlan, DockOpacityInTwentiethsAndHiddenOnce) {
  SceneFixture f;
  Surface& dock = f.add_dock();
  dock.fade = 0.5;
  EXPECT_TRUE(f.draw(0.0).dock_repainted);
  EXPECT_DOUBLE_EQ(f.comp.visuals.at(2).opacity, 0.5);
  dock.fade = 0.52;  // rounds to 0.5: no call
  f.comp.visuals.at(2).opacity = -7.0;
  f.draw(0.1);
  EXPECT_DOUBLE_EQ(f.comp.visuals.at(2).opacity, -7.0);
  dock.fade = 0.53;
  f.draw(0.2);
  EXPECT_DOUBLE_EQ(f.comp.visuals.at(2).opacity, 0.55);
  dock.fade = 0.01;
  EXPECT_TRUE(f.draw(0.3).presented);
  EXPECT_FALSE(f.comp.visuals.at(2).visible);
  EXPECT_EQ(f.scene.dock.stamp, kStampHidden);
  EXPECT_FALSE(f.draw(0.4).presented);
  dock.fade = 1.0;
  f.draw(0.5);
  EXPECT_TRUE(f.comp.visuals.at(2).visible);
}

TEST(ScenePlan, FlakesLayerIsClearedExactlyOnce) {
  SceneFixture f;
  Particle p;
  p.x = 500;
  p.y = 300;
  p.size = 2;
  p.alpha = 0.8;
  f.world.particles.push_back(p);
  FrameReport r = f.draw(0.0);
  EXPECT_TRUE(r.flakes_painted);
  EXPECT_EQ(r.flake_seconds, 0.0);  // no stopwatch given
  EXPECT_EQ(f.comp.visuals.at(4).surface.width, 500u);
  EXPECT_EQ(f.comp.canvas.sprites, 1);
  // Half the monitor, rounded up.
  f.frame.monitor_width = 1001;
  f.draw(0.1);
  EXPECT_EQ(f.comp.visuals.at(4).surface.width, 501u);
  // With a stopwatch the time of the step is reported.
  double clock = 0.0;
  f.frame.stopwatch = [&clock] { return clock += 0.25; };
  EXPECT_DOUBLE_EQ(f.draw(0.15).flake_seconds, 0.25);
  f.frame.stopwatch = nullptr;
  // A flake just outside the 10-unit margin is not drawn; the layer is cleared once.
  f.world.particles[0].x = 1012;
  EXPECT_TRUE(f.draw(0.2).flakes_painted);
  const int draws = f.comp.visuals.at(4).draws;
  EXPECT_FALSE(f.draw(0.3).flakes_painted);
  EXPECT_FALSE(f.draw(0.4).presented);
  EXPECT_EQ(f.comp.visuals.at(4).draws, draws);
}

TEST(ScenePlan, ObjectsKeyChangesWhenAndOnlyWhenSomethingVisibleChanges) {
  SceneFixture f;
  f.add_dock();
  Ball b;
  b.id = 1;
  b.x = 300.0;
  b.y = 740.0;
  b.r = 10.0;
  f.world.balls.push_back(b);
  f.world.next_ball_id = 2;
  const PixelRect layer{270, 700, 60, 70};
  const uint64_t key = objects_content_key(f.world, layer);
  Ball& ball = f.world.balls[0];

  // Changes below the quantum or of values that are never drawn keep the key.
  const auto same = [&](auto change) {
    World saved = f.world;
    change(f.world.balls[0]);
    EXPECT_EQ(objects_content_key(f.world, layer), key);
    f.world = saved;
  };
  same([](Ball& x) { x.vx = 50.0; });
  same([](Ball& x) { x.born = 12.0; });
  same([](Ball& x) { x.lean_vel = 3.0; });
  same([](Ball& x) { x.from_cap = true; });
  same([](Ball& x) { x.x += 0.1; });
  same([](Ball& x) { x.roll += 0.04; });
  f.world.clock = 99.0;  // only the plow's beacon follows the clock
  EXPECT_EQ(objects_content_key(f.world, layer), key);

  const auto differs = [&](auto change) {
    World saved = f.world;
    change(f.world);
    EXPECT_NE(objects_content_key(f.world, layer), key);
    f.world = saved;
  };
  differs([](World& w) { w.balls[0].x += 0.3; });
  differs([](World& w) { w.balls[0].y -= 0.3; });
  differs([](World& w) { w.balls[0].r += 0.2; });
  differs([](World& w) { w.balls[0].roll += 0.06; });
  differs([](World& w) { w.balls[0].pop = 0.1; });
  differs([](World& w) { w.balls[0].reveal = 0.5; });
  differs([](World& w) { w.balls[0].highlight = 0.1; });
  differs([](World& w) { w.balls[0].lean = 0.1; });
  differs([](World& w) { w.balls[0].held = true; });
  differs([](World& w) { w.docks[0].fade = 0.5; });
  EXPECT_NE(objects_content_key(f.world, {270, 700, 61, 70}), key);
  EXPECT_NE(objects_content_key(f.world, {271, 700, 60, 70}), key);

  // A stack on a dock that has faded out is not drawn and not in the key.
  World empty = f.world;
  empty.balls.clear();
  f.world.docks[0].fade = 0.005;
  f.world.docks[0].hidden = true;
  EXPECT_EQ(objects_content_key(f.world, layer), objects_content_key(empty, layer));
  EXPECT_FALSE(objects_box(f.world).has_value());
  f.world.docks[0].fade = 1.0;
  f.world.docks[0].hidden = false;

  // The layer repaints only on a new key.
  EXPECT_TRUE(f.draw(0.0).objects_repainted);
  EXPECT_FALSE(f.draw(1.0).objects_repainted);
  ball.vx = 20.0;
  EXPECT_FALSE(f.draw(2.0).objects_repainted);
  ball.x += 1.0;
  EXPECT_TRUE(f.draw(3.0).objects_repainted);
  // Emptied: hidden once.
  f.world.balls.clear();
  EXPECT_TRUE(f.draw(4.0).presented);
  EXPECT_FALSE(f.comp.visuals.at(3).visible);
  EXPECT_FALSE(f.draw(5.0).presented);
}

TEST(ScenePlan, PlowBoxAndBeaconKey) {
  SceneFixture f;
  f.add_dock();
  Plow p;
  p.x = 400.0;
  p.dock = 0;
  p.lift = 0.0;
  p.state = PlowState::Plowing;
  f.world.plow = p;
  const std::optional<Rect> box = objects_box(f.world);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (Rect{360.0, 715.0, 90.0, 50.0}));
  const PixelRect layer = pixel_rect(*box, 1.0);
  const uint64_t key = objects_content_key(f.world, layer);
  f.world.clock += 0.2;  // the beacon pulses
  EXPECT_NE(objects_content_key(f.world, layer), key);
  f.world.docks[0].fade = 0.0;
  EXPECT_FALSE(objects_box(f.world).has_value());
}

// A full load is drawn up to 48.5 units ahead of the plow, whichever way it drives; the box
// must hold it, or the front of the pile is cut off.
TEST(ScenePlan, PlowBoxHoldsTheFrontOfAFullLoadBothWays) {
  for (const double dir : {1.0, -1.0}) {
    SCOPED_TRACE(dir);
    SceneFixture f;
    f.add_dock();
    Plow p;
    p.x = 400.0;
    p.dir = dir;
    p.load = 1.0;
    p.state = PlowState::Plowing;
    f.world.plow = p;
    const std::optional<Rect> box = objects_box(f.world);
    ASSERT_TRUE(box.has_value());
    const double front = 400.0 + 48.5 * dir;
    EXPECT_LE(box->x, std::min(front, 400.0 - 21.0 * dir));
    EXPECT_GE(box->x + box->width, std::max(front, 400.0 - 21.0 * dir));
  }
}

}  // namespace
}  // namespace glim
