// The App on real overlay windows: the Windows overlay host under a faked desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/app_fakes.hpp"
#include "win/monitors.hpp"
#include "win/overlay_host.hpp"

namespace glim::win {
namespace {

using glim::testing::FakeDesktop;
using glim::testing::ManualClock;
using glim::testing::MemoryStore;
using glim::testing::SystemSpy;

// One 480 x 320 monitor with a taskbar and one captioned window, the App on the real host.
struct HostRig {
  SystemSpy system;
  ManualClock clock;
  FakeDesktop desktop;
  MemoryStore store;
  std::vector<std::string> log;
  std::unique_ptr<WinOverlayHost> host;
  std::unique_ptr<App> app;

  HostRig() {
    desktop.monitor_list = {{1, {0, 0, 480, 320}, {0, 0, 480, 280}, 1.0, true}};
    desktop.bars = {{50, {0, 280, 480, 320}, uint64_t{1}}};
    RawWindow w;
    w.handle = 0x100;
    w.visible = true;
    w.style = style::kCaption;
    w.process_id = 42;
    w.cloaked = false;
    w.class_name = "Editor";
    w.frame_bounds = PxRect{100, 150, 400, 260};
    desktop.windows = {w};
    store.settings.snowfall = 1.0;
    host = std::make_unique<WinOverlayHost>(GetModuleHandleW(nullptr), clock,
                                            [this](std::string_view l) { log.emplace_back(l); });
    AppPorts ports;
    ports.system = &system;
    ports.clock = &clock;
    ports.desktop = &desktop;
    ports.overlays = host.get();
    ports.store = &store;
    ports.log = [this](std::string_view l) { log.emplace_back(l); };
    app = std::make_unique<App>(std::move(ports), AppOptions{});
  }
  ~HostRig() {
    app.reset();
    host.reset();
  }
  void run(double seconds) {
    const double end = clock.t + seconds;
    while (clock.t < end) {
      clock.t += 1.0 / 30.0;
      if (app->frame_interval() != kNoFrames) app->tick();
    }
  }
  bool logged(std::string_view prefix) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

TEST(WinOverlayHost, TheAppDrawsSnowIntoAClickThroughTopmostOverlay) {
  HostRig rig;
  App& app = *rig.app;
  ASSERT_NE(app.graphics_kind(), GfxKind::None) << (rig.log.empty() ? "" : rig.log.back());
  ASSERT_EQ(app.overlays().size(), 1u);
  EXPECT_TRUE(rig.logged("gfx ok, warp="));
  EXPECT_TRUE(rig.logged("presenter: "));
  const OverlayId id = app.overlays()[0].id;
  HWND hwnd = rig.host->window(id);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  EXPECT_STREQ(cls, L"glimmet.overlay");
  const LONG need =
      WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & need, need);
  EXPECT_TRUE(IsWindowVisible(hwnd));

  rig.run(2.5);
  ASSERT_EQ(app.world().caps.size(), 1u);
  EXPECT_TRUE(app.world().caps.at(0x100).has_visible_snow());
  if (LayeredCompositor* layered = rig.host->layered(id)) {
    // What the window shows: flakes in the air above the window, snow on its top edge.
    const auto px = layered->frame_pixels();
    ASSERT_EQ(px.size(), size_t{480} * 320 * 4);
    auto alpha = [&](int x, int y) { return px[(size_t(y) * 480 + x) * 4 + 3]; };
    int air = 0, ledge = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 480; ++x) air += alpha(x, y) > 0;
    }
    for (int y = 140; y < 150; ++y) {
      for (int x = 110; x < 390; ++x) ledge += alpha(x, y) > 200;
    }
    EXPECT_GT(air, 20);
    EXPECT_GT(ledge, 50);
  }

  rig.host->set_click_through(id, false);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
  rig.host->set_click_through(id, true);
  EXPECT_NE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
}

TEST(WinOverlayHost, ARebuildKeepsCapsUnlessThePrimaryScaleChanged) {
  HostRig rig;
  App& app = *rig.app;
  rig.run(0.3);
  ASSERT_EQ(app.world().caps.size(), 1u);
  app.handle_event(Event::of(EventKind::DisplayChanged));
  EXPECT_EQ(app.world().caps.size(), 1u);
  ASSERT_EQ(app.overlays().size(), 1u);
  rig.desktop.monitor_list[0].scale = 1.25;
  app.handle_event(Event::of(EventKind::DisplayChanged));
  EXPECT_TRUE(app.world().caps.empty());
  EXPECT_EQ(app.scale(), 1.25);
}

TEST(WinOverlayHost, ALostDeviceIsRebuiltOnceAndDrawingGoesOn) {
  HostRig rig;
  App& app = *rig.app;
  rig.run(0.2);
  rig.host->gfx().lost = true;
  rig.run(0.1);
  EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "graphics device lost; rebuilding"), 1);
  EXPECT_TRUE(rig.host->device_ok());
  EXPECT_EQ(app.overlays().size(), 1u);
  const uint64_t ticks = app.ticks();
  rig.run(0.2);
  EXPECT_GT(app.ticks(), ticks);
}

TEST(Monitors, ThePrimaryComesFirstAndNoScaleIsBelowOne) {
  std::vector<MonitorInfo> monitors = enumerate_monitors();
  ASSERT_FALSE(monitors.empty());
  sort_monitors(monitors);
  EXPECT_TRUE(monitors[0].primary);
  for (const MonitorInfo& m : monitors) {
    EXPECT_GE(m.scale, 1.0);
    EXPECT_GT(m.rect.r, m.rect.l);
  }
  struct Case {
    std::optional<uint32_t> dpi;
    double scale;
  };
  for (const Case& c :
       {Case{96, 1.0}, Case{72, 1.0}, Case{120, 1.25}, Case{192, 2.0}, Case{std::nullopt, 1.0}}) {
    EXPECT_DOUBLE_EQ(monitor_scale(c.dpi), c.scale);
  }
}

}  // namespace
}  // namespace glim::win
