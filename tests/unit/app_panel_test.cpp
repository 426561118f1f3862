// The App's handling of the control panel: the tray toggle and its reopen delay, the prompt on
// every failed opening, the panel's events, the page's window commands and a second start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;

struct FakePanel final : PanelHost {
  PanelOpenResult result = PanelOpenResult::Opened;
  bool open_now = false;
  bool shown_now = false;
  int opens = 0;
  int closes = 0;
  int prompts = 0;
  int shows = 0;
  int places = 0;
  std::vector<bool> attached;
  std::vector<double> heights;
  std::vector<MonitorInfo> last_monitors;

  bool is_open() const override { return open_now; }
  bool is_shown() const override { return shown_now; }
  PanelOpenResult open(std::span<const MonitorInfo> monitors) override {
    ++opens;
    last_monitors.assign(monitors.begin(), monitors.end());
    open_now = result == PanelOpenResult::Opened;
    return result;
  }
  void attach_controller(bool debug) override { attached.push_back(debug); }
  void show() override {
    ++shows;
    shown_now = open_now;
  }
  void close() override {
    ++closes;
    open_now = shown_now = false;
  }
  void set_page_height(double h) override { heights.push_back(h); }
  void place() override { ++places; }
  void post_json(std::string_view) override {}
  void show_runtime_missing() override { ++prompts; }
};

struct PanelRig {
  FakePanel panel;
  AppRig rig;
  App& app;
  explicit PanelRig(AppOptions options = {}) : app(start(options)) {}
  App& start(AppOptions options) {
    rig.panel = &panel;
    return rig.start(options);
  }
  void event(EventKind kind) { app.handle_event(Event::of(kind)); }
  void message(std::string_view json) { app.handle_panel_message(json); }
};

TEST(AppPanel, TrayClicksToggleAndTheClosingClickDoesNotReopen) {
  PanelRig r;
  r.event(EventKind::TraySelect);
  EXPECT_TRUE(r.panel.open_now);
  ASSERT_EQ(r.panel.last_monitors.size(), 2u);
  EXPECT_TRUE(r.panel.last_monitors[0].primary);  // the App's sorted list

  const int saves = r.rig.store.settings_saves;
  r.event(EventKind::TraySelect);  // a click while open closes and saves
  EXPECT_FALSE(r.panel.open_now);
  EXPECT_EQ(r.rig.store.settings_saves, saves + 1);

  r.event(EventKind::TraySelect);  // at once: still the closing click's moment
  EXPECT_FALSE(r.panel.open_now);
  r.rig.clock.t += 1.0;

  // Clicking the icon deactivates the panel first; the click itself then arrives.
  r.event(EventKind::TraySelect);
  ASSERT_TRUE(r.panel.open_now);
  r.event(EventKind::PanelDismissed);
  EXPECT_FALSE(r.panel.open_now);
  r.rig.clock.t += 0.2;
  r.event(EventKind::TraySelect);
  EXPECT_FALSE(r.panel.open_now);
  r.rig.clock.t += 0.2;  // 0.4 s after it closed
  r.event(EventKind::TraySelect);
  EXPECT_TRUE(r.panel.open_now);
  EXPECT_EQ(r.panel.opens, 3);
}

TEST(AppPanel, EveryFailedOpeningPromptsAndTheNextAttemptTriesAgain) {
  PanelRig r;
  r.panel.result = PanelOpenResult::Failed;
  r.app.handle_text("--open");
  r.app.handle_text("");
  EXPECT_EQ(r.panel.opens, 2);
  EXPECT_EQ(r.panel.prompts, 2);
  EXPECT_FALSE(r.app.quit_requested());

  r.panel.result = PanelOpenResult::NoMonitor;
  r.app.open_panel();
  EXPECT_EQ(r.panel.prompts, 2);  // nowhere to show it: nothing to say either

  r.app.handle_text("--quiet");  // any other text is ignored
  EXPECT_EQ(r.panel.opens, 3);
  EXPECT_EQ(r.rig.log_count("args: "), 3u);
}

TEST(AppPanel, OpeningAnOpenPanelDoesNothing) {
  PanelRig r;
  r.app.handle_text("--open");
  r.app.handle_text("--open");
  EXPECT_EQ(r.panel.opens, 1);
  EXPECT_EQ(r.panel.closes, 0);
}

TEST(AppPanel, NoMonitorsKnownMeansAFreshEnumeration) {
  PanelRig r;
  r.rig.overlays.fail_graphics = true;  // never mind: the monitor list comes first
  r.rig.desktop.monitor_list.clear();
  r.event(EventKind::DisplayChanged);
  ASSERT_TRUE(r.app.monitors().empty());
  r.rig.desktop.monitor_list = {{7, {0, 0, 800, 600}, {0, 0, 800, 560}, 1.0, true}};
  r.app.open_panel();
  ASSERT_EQ(r.panel.last_monitors.size(), 1u);
  EXPECT_EQ(r.panel.last_monitors[0].handle, 7u);
}

TEST(AppPanel, FailureEventClosesAndPromptsReadyAttachesWithTheDebugFlag) {
  PanelRig r({.debug = true});
  r.app.open_panel();
  r.event(EventKind::PanelReady);
  ASSERT_EQ(r.panel.attached, std::vector<bool>{true});
  r.event(EventKind::PanelFailed);
  EXPECT_FALSE(r.panel.open_now);
  EXPECT_EQ(r.panel.prompts, 1);

  const int saves = r.rig.store.settings_saves;
  r.event(EventKind::PanelDismissed);  // already closed: nothing to close or save
  EXPECT_EQ(r.rig.store.settings_saves, saves);
}

TEST(AppPanel, PageCommandsForTheWindow) {
  PanelRig r;
  r.app.open_panel();
  struct {
    const char* json;
    double want;
  } const sizes[] = {{R"({"cmd":"size","h":5000})", 2000},
                     {R"({"cmd":"size","h":100})", 300},
                     {R"({"cmd":"size","h":640.5})", 640.5}};
  for (const auto& c : sizes) {
    r.message(c.json);
    ASSERT_FALSE(r.panel.heights.empty()) << c.json;
    EXPECT_EQ(r.panel.heights.back(), c.want) << c.json;
  }
  r.message(R"({"cmd":"size","h":"tall"})");
  r.message(R"({"cmd":"size"})");
  EXPECT_EQ(r.panel.heights.size(), 3u);  // a missing or non-numeric height changes nothing

  r.message(R"({"cmd":"ready"})");
  EXPECT_TRUE(r.panel.shown_now);

  r.event(EventKind::DisplayChanged);
  EXPECT_EQ(r.panel.places, 1);

  const int saves = r.rig.store.settings_saves;
  r.message(R"({"cmd":"close"})");
  EXPECT_FALSE(r.panel.open_now);
  EXPECT_EQ(r.rig.store.settings_saves, saves + 1);
  r.event(EventKind::DisplayChanged);
  EXPECT_EQ(r.panel.places, 1);  // a closed panel is not placed
}

TEST(AppPanel, ShutdownClosesTheOpenPanel) {
  PanelRig r;
  r.app.open_panel();
  r.app.shutdown();
  EXPECT_FALSE(r.panel.open_now);
  EXPECT_EQ(r.panel.closes, 1);
}

}  // namespace
}  // namespace glim
