// The overlay set against fake overlays: which monitors get a window and in what order, a lost
// device, which overlays show, and where clicks go through as the pointer moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/overlay_set.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::FakeOverlays;

// A secondary monitor listed before the primary, which has the larger scale.
std::vector<MonitorInfo> two_monitors(double primary_scale = 1.25) {
  return {
      {2, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 1.0, false},
      {1, {0, 0, 1920, 1080}, {0, 0, 1920, 1032}, primary_scale, true},
  };
}

struct SetRig {
  FakeOverlays host;
  std::vector<std::string> log;
  OverlaySet set{host, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST(OverlaySet, RebuildPutsThePrimaryFirstAndRecreatesALostDevice) {
  SetRig r;
  ASSERT_TRUE(r.set.rebuild(two_monitors()));
  ASSERT_EQ(r.set.overlays().size(), 2u);
  EXPECT_EQ(r.set.overlays()[0].monitor.handle, 1u);
  EXPECT_EQ(r.set.overlays()[1].index, 1u);
  EXPECT_EQ(r.set.scale(), 1.25);
  const std::vector<Region> regions = r.set.regions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_DOUBLE_EQ(regions[1].x, 1920.0 / 1.25);
  EXPECT_DOUBLE_EQ(regions[1].w, 1920.0 / 1.25);
  EXPECT_TRUE(r.set.take_scale_change());
  EXPECT_FALSE(r.set.take_scale_change());

  // The same monitors again: the old windows go, the device stays.
  ASSERT_TRUE(r.set.rebuild(two_monitors()));
  EXPECT_EQ(r.host.windows.size(), 2u);
  EXPECT_EQ(r.host.graphics_created, 1);
  EXPECT_FALSE(r.set.take_scale_change());

  r.host.device = false;
  ASSERT_TRUE(r.set.rebuild(two_monitors(1.0)));
  EXPECT_EQ(r.host.graphics_created, 2);
  EXPECT_EQ(r.host.windows.size(), 2u);
  EXPECT_TRUE(r.set.take_scale_change());
}

TEST(OverlaySet, WithoutADeviceThereAreNoOverlaysAndNoFrames) {
  SetRig r;
  r.host.fail_graphics = true;
  EXPECT_FALSE(r.set.rebuild(two_monitors()));
  EXPECT_TRUE(r.set.empty());
  EXPECT_FALSE(r.set.has_graphics());
  EXPECT_EQ(r.set.monitors().size(), 2u);  // the scan still places windows on them
  EXPECT_FALSE(r.set.draw(SceneFrame{}).device_lost);
  EXPECT_EQ(r.host.commits, 0);
}

TEST(OverlaySet, ALostDeviceDrawsNothingAndReleasesTheGraphics) {
  SetRig r;
  ASSERT_TRUE(r.set.rebuild(two_monitors()));
  r.set.show(false, {});
  World world(Settings{}, 1);
  SceneFrame frame;
  frame.world = &world;
  Settings settings;
  frame.settings = &settings;
  EXPECT_FALSE(r.set.draw(frame).device_lost);
  const int draws = r.host.windows[0].compositor->total_draws();
  const int commits = r.host.commits;

  r.host.device = false;
  EXPECT_TRUE(r.set.draw(frame).device_lost);
  EXPECT_EQ(r.host.windows[0].compositor->total_draws(), draws);
  EXPECT_EQ(r.host.commits, commits);
  EXPECT_FALSE(r.set.has_graphics());
  EXPECT_EQ(r.log.back(), "graphics device lost; rebuilding");
}

TEST(OverlaySet, OverlaysShowUnlessEverythingHidesOrTheirMonitorIsListed) {
  SetRig r;
  ASSERT_TRUE(r.set.rebuild(two_monitors()));
  EXPECT_FALSE(r.set.any_shown());  // created hidden
  r.set.show(false, {1});
  EXPECT_TRUE(r.host.windows[0].shown);
  EXPECT_FALSE(r.host.windows[1].shown);
  r.set.raise_shown();
  EXPECT_EQ(r.host.windows[0].raises, 1);
  EXPECT_EQ(r.host.windows[1].raises, 0);
  r.set.show(true, {});
  EXPECT_FALSE(r.set.any_shown());
  EXPECT_FALSE(r.host.windows[0].shown);
  r.set.show(false, {});
  EXPECT_TRUE(r.host.windows[0].shown && r.host.windows[1].shown);
}

TEST(OverlaySet, OnlyTheOverlayUnderThePointerTakesClicksWhileSomethingCanBeGrabbed) {
  struct Case {
    const char* what;
    bool hover, drag;
    std::optional<CursorPos> cursor;
    bool primary_through, secondary_through;
    CursorShape cursor_shape;
  };
  const Case cases[] = {
      {"nothing to grab", false, false, CursorPos{100, 100}, true, true, CursorShape::Normal},
      {"a ball under the pointer", true, false, CursorPos{100, 100}, false, true,
       CursorShape::Hand},
      {"on the second monitor", true, false, CursorPos{2000, 100}, true, false,
       CursorShape::Hand},
      {"the right edge belongs to the next monitor", true, false, CursorPos{1920, 0}, true,
       false, CursorShape::Hand},
      {"off every monitor", true, false, CursorPos{-10, 100}, true, true, CursorShape::Normal},
      {"a drag off every monitor", false, true, CursorPos{-10, 100}, true, true,
       CursorShape::SizeAll},
      {"no cursor reads as the origin", true, false, std::nullopt, false, true,
       CursorShape::Hand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRig r;
    ASSERT_TRUE(r.set.rebuild(two_monitors()));
    World world(Settings{}, 1);
    if (c.hover) world.hover = 7;
    if (c.drag) world.drag = 7;
    r.set.follow_pointer(world, c.cursor);
    EXPECT_EQ(r.host.windows[0].click_through, c.primary_through);
    EXPECT_EQ(r.host.windows[1].click_through, c.secondary_through);
    EXPECT_EQ(r.set.cursor_state(), c.cursor_shape);
    // The host hears of a shape only when it changes.
    EXPECT_EQ(r.host.cursors.size(), c.cursor_shape == CursorShape::Normal ? 0u : 1u);
    r.set.follow_pointer(world, c.cursor);
    EXPECT_EQ(r.host.cursors.size(), c.cursor_shape == CursorShape::Normal ? 0u : 1u);
  }
}

TEST(OverlaySet, AGrabCapturesThePointerInTheOverlayThatTookTheClick) {
  SetRig r;
  ASSERT_TRUE(r.set.rebuild(two_monitors()));
  World world(Settings{}, 1);
  world.hover = 7;
  r.set.follow_pointer(world, CursorPos{2000, 100});
  r.set.pointer_grabbed();
  EXPECT_EQ(r.host.captured, OverlayId{1});
  EXPECT_EQ(r.set.cursor_state(), CursorShape::SizeAll);
  r.set.pointer_released();
  EXPECT_FALSE(r.host.captured);
  EXPECT_EQ(r.host.cursors.back(), CursorShape::Hand);
}

}  // namespace
}  // namespace glim
