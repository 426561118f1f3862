// The App on real overlay windows: the Windows overlay host under a faked desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "unit/app_fakes.hpp"
#include "win/monitors.hpp"
#include "win/overlay_host_win32.hpp"

namespace glim::win {
namespace {

using glim::testing::FakeDesktop;
using glim::testing::ManualClock;
using glim::testing::MemoryStore;
using glim::testing::SystemSpy;

class DoubleCompositor;

// A composition device for the host that composes like the layered presenter (so its frames can
// be read back) and, while the test's clock is inside a chosen window of time, fails one named
// call the way DirectComposition reports failures. Plain function pointers make the host, so
// the script is global.
struct CompositionScript {
  const ManualClock* clock = nullptr;
  std::string call;                               // BeginDraw, EndDraw or Commit
  HRESULT hr = static_cast<HRESULT>(0x88980801);  // DCOMPOSITION_ERROR_SURFACE_BEING_RENDERED
  double fail_from = 1e9;
  double fail_until = 1e9;
  int devices = 0;
  std::vector<DoubleCompositor*> live;

  // The App draws its first frame while the rig is still being made: no clock yet.
  double now() const { return clock != nullptr ? clock->t : 0.0; }
  bool fails(std::string_view what) const {
    return what == call && now() >= fail_from && now() < fail_until;
  }
};
CompositionScript* g_composition = nullptr;

class DoubleCompositor final : public CompositionCompositor {
 public:
  DoubleCompositor(Gfx& gfx, uint32_t width, uint32_t height)
      : layered(gfx, nullptr, 0, 0, width, height) {
    g_composition->live.push_back(this);
  }
  ~DoubleCompositor() override { std::erase(g_composition->live, this); }

  std::optional<CompositionFailure> take_failure() override { return std::exchange(failure, {}); }
  void fail(const char* call, HRESULT hr) {
    if (!failure) failure = CompositionFailure{call, hr};
  }

  VisualId caps_visual() const override { return layered.caps_visual(); }
  VisualId dock_visual() const override { return layered.dock_visual(); }
  VisualId objects_visual() const override { return layered.objects_visual(); }
  VisualId flakes_visual() const override { return layered.flakes_visual(); }
  Result<VisualId> create_visual() override { return layered.create_visual(); }
  void release_visual(VisualId v) override { layered.release_visual(v); }
  Result<void> create_surface(VisualId v, uint32_t w, uint32_t h) override {
    return layered.create_surface(v, w, h);
  }
  Result<DrawTarget> begin_draw(VisualId v) override {
    if (g_composition->fails("BeginDraw")) {
      fail("BeginDraw", g_composition->hr);
      return status_of(g_composition->hr);
    }
    return layered.begin_draw(v);
  }
  void end_draw(VisualId v) override {
    layered.end_draw(v);
    if (g_composition->fails("EndDraw")) fail("EndDraw", g_composition->hr);
  }
  void set_offset(VisualId v, int32_t x, int32_t y) override { layered.set_offset(v, x, y); }
  void set_opacity(VisualId v, double o) override { layered.set_opacity(v, o); }
  void set_opacity_animation(VisualId v, const OpacityCurve& c) override {
    layered.set_opacity_animation(v, c);
  }
  void set_visible(VisualId v, bool visible) override { layered.set_visible(v, visible); }
  Result<void> set_children(VisualId p, std::span<const VisualId> c) override {
    return layered.set_children(p, c);
  }

  LayeredCompositor layered;
  std::optional<CompositionFailure> failure;
};

class DoubleDevice final : public CompositionDevice {
 public:
  explicit DoubleDevice(Gfx& gfx) : gfx_(gfx) { ++g_composition->devices; }
  Result<std::unique_ptr<CompositionCompositor>> create(HWND hwnd) override {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return std::unique_ptr<CompositionCompositor>(std::make_unique<DoubleCompositor>(
        gfx_, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top)));
  }
  HRESULT commit() override {
    if (g_composition->fails("Commit")) return g_composition->hr;
    for (DoubleCompositor* c : g_composition->live) c->layered.commit(g_composition->now());
    return S_OK;
  }

 private:
  Gfx& gfx_;
};

std::unique_ptr<CompositionDevice> make_double_device(Gfx& gfx) {
  return std::make_unique<DoubleDevice>(gfx);
}

// Snow lying on the captioned window's top edge.
double snow_on_cap(const App& app) {
  const Surface& cap = app.world().caps.at(0x100);
  return std::accumulate(cap.heights.begin(), cap.heights.end(), 0.0);
}

int alpha_pixels(std::span<const uint8_t> bgra) {
  int n = 0;
  for (size_t i = 3; i < bgra.size(); i += 4) n += bgra[i] > 0;
  return n;
}

// One 480 x 320 monitor with a taskbar and one captioned window, the App on the real host.
struct HostRig {
  SystemSpy system;
  ManualClock clock;
  FakeDesktop desktop;
  MemoryStore store;
  std::vector<std::string> log;
  std::unique_ptr<WinOverlayHost> host;
  std::unique_ptr<App> app;

  explicit HostRig(MakeCompositionDevice make_composition = &make_dcomp_device) {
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
    host = std::make_unique<WinOverlayHost>(
        GetModuleHandleW(nullptr), clock, [this](std::string_view l) { log.emplace_back(l); },
        &create_d3d_device, make_composition);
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
  std::vector<std::string> lines(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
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

TEST(WinOverlayHost, CompositionFailingBeyondOneRebuildFallsBackToLayeredWindows) {
  for (const char* call : {"BeginDraw", "EndDraw", "Commit"}) {
    SCOPED_TRACE(call);
    CompositionScript script;
    g_composition = &script;
    {
      HostRig rig(&make_double_device);
      script.clock = &rig.clock;
      App& app = *rig.app;
      ASSERT_EQ(app.overlays().size(), 1u);
      const OverlayId first = app.overlays()[0].id;
      ASSERT_EQ(rig.host->presenter(first), Presenter::Composition);
      EXPECT_EQ(rig.host->presenter_reason(first), "composition");
      rig.run(1.5);
      ASSERT_EQ(script.live.size(), 1u);
      EXPECT_GT(alpha_pixels(script.live[0]->layered.frame_pixels()), 100);
      const double snow = snow_on_cap(app);
      const double world_clock = app.world().clock;
      ASSERT_GT(snow, 0.0);

      // From now on the call fails on every frame.
      script.call = call;
      script.fail_from = rig.clock.t;
      rig.run(1.0);

      const std::vector<std::string> rebuilding = rig.lines("presenter: " + std::string(call));
      ASSERT_EQ(rebuilding.size(), 1u);
      EXPECT_NE(rebuilding[0].find("; rebuilding"), std::string::npos) << rebuilding[0];
      const std::vector<std::string> switched =
          rig.lines("presenter: layered windows for the rest of the session (");
      ASSERT_EQ(switched.size(), 1u);
      EXPECT_NE(switched[0].find(call), std::string::npos) << switched[0];
      EXPECT_NE(switched[0].find("0x88980801"), std::string::npos) << switched[0];
      // One rebuild to try again, one to switch: no loop.
      EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "graphics device lost; rebuilding"), 2);
      EXPECT_EQ(script.devices, 2);
      EXPECT_TRUE(rig.host->composition_switched_off());

      ASSERT_EQ(app.overlays().size(), 1u);
      const OverlayId id = app.overlays()[0].id;
      EXPECT_EQ(rig.host->presenter(id), Presenter::LayeredWindow);
      EXPECT_NE(rig.host->presenter_reason(id).find(call), std::string::npos);
      ASSERT_NE(rig.host->layered(id), nullptr);
      EXPECT_GT(alpha_pixels(rig.host->layered(id)->frame_pixels()), 100);
      // The world went on where it was: its clock ran on and the snow on the window stayed.
      EXPECT_GT(app.world().clock, world_clock + 0.9);
      EXPECT_GE(snow_on_cap(app), snow * 0.95);

      // Later display changes stay on layered windows without another word about composition.
      const uint64_t ticks = app.ticks();
      app.handle_event(Event::of(EventKind::DisplayChanged));
      rig.run(0.5);
      EXPECT_EQ(rig.host->presenter(app.overlays()[0].id), Presenter::LayeredWindow);
      EXPECT_EQ(script.devices, 2);
      EXPECT_EQ(rig.lines("presenter: layered windows for the rest").size(), 1u);
      EXPECT_GE(app.ticks(), ticks + 14);
    }
    g_composition = nullptr;
  }
}

TEST(WinOverlayHost, AFailureThatPassesCostsOneRebuildAndKeepsComposition) {
  CompositionScript script;
  g_composition = &script;
  {
    HostRig rig(&make_double_device);
    script.clock = &rig.clock;
    rig.run(0.5);
    script.call = "EndDraw";
    script.fail_from = rig.clock.t;
    script.fail_until = rig.clock.t + 0.05;  // one frame
    rig.run(1.0);
    EXPECT_EQ(std::count(rig.log.begin(), rig.log.end(), "graphics device lost; rebuilding"), 1);
    EXPECT_EQ(rig.lines("presenter: EndDraw failed on overlay 0: 0x88980801").size(), 1u);
    EXPECT_FALSE(rig.host->composition_switched_off());
    ASSERT_EQ(rig.app->overlays().size(), 1u);
    EXPECT_EQ(rig.host->presenter(rig.app->overlays()[0].id), Presenter::Composition);
    ASSERT_EQ(script.live.size(), 1u);
    EXPECT_GT(alpha_pixels(script.live[0]->layered.frame_pixels()), 100);
  }
  g_composition = nullptr;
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
