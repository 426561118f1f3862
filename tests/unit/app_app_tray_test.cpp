// The App and its notification-area icon: the icon at start, its theme and re-creation, the
// click that toggles the panel, the menu's commands and the start-with-Windows entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/app_fakes.hpp"

namespace glim::testing {
namespace {

struct OpenClosePanel final : PanelHost {
  bool opened = false;
  bool refuse = false;  // the web view cannot be created
  int opens = 0;
  std::string last_json;
  Result<void> open() override {
    ++opens;
    if (refuse) return fail("no runtime");
    opened = true;
    return {};
  }
  void attach_controller(bool) override {}
  void show() override {}
  void close() override { opened = false; }
  bool is_open() const override { return opened; }
  bool has_page() const override { return true; }
  void post_json(std::string_view json) override { last_json = json; }
  void set_page_height(double) override {}
  void place() override {}
  void show_runtime_missing(std::string_view /*text*/) override {}
};

struct TrayRig {
  AppRig rig;
  FakeTray tray;
  FakeRegistry registry;
  OpenClosePanel panel;
  App* app = nullptr;
  explicit TrayRig(bool light = false) {
    registry.light = light;
    rig.tray = &tray;
    rig.registry = &registry;
    rig.panel = &panel;
    app = &rig.start();
  }
  void post(EventKind kind, int32_t x = 0, int32_t y = 0) {
    Event e = Event::of(kind);
    e.x = x;
    e.y = y;
    app->handle_event(e);
  }
};

TEST(AppTray, IconFollowsThemeAndComesBackWithTheTaskbar) {
  TrayRig t(/*light=*/true);
  ASSERT_EQ(t.tray.shown.size(), 1u);
  EXPECT_EQ(t.tray.shown[0].icon_resource, 3);
  EXPECT_EQ(t.tray.shown[0].tooltip, "glimmet");

  t.post(EventKind::SettingChange);  // same theme: nothing to rebuild
  EXPECT_EQ(t.tray.shown.size(), 1u);
  t.registry.light = false;
  t.post(EventKind::SettingChange);
  ASSERT_EQ(t.tray.shown.size(), 2u);
  EXPECT_EQ(t.tray.shown.back().icon_resource, 2);

  t.post(EventKind::TaskbarRecreated);
  EXPECT_EQ(t.tray.shown.size(), 3u);

  t.app->shutdown();
  EXPECT_EQ(t.tray.removed, 1);
}

TEST(AppTray, ClickTogglesThePanelButTheDeactivatingClickDoesNotReopenIt) {
  TrayRig t;
  t.post(EventKind::TraySelect);
  EXPECT_TRUE(t.panel.opened);
  t.rig.clock.t += 5.0;
  t.post(EventKind::TraySelect);
  EXPECT_FALSE(t.panel.opened);
  EXPECT_EQ(t.rig.store.settings_saves, 1) << "closing the panel saves";

  // The panel hid itself on deactivation; the click that caused it arrives right after.
  t.post(EventKind::TraySelect);
  EXPECT_EQ(t.panel.opens, 1);
  t.rig.clock.t += 0.5;
  t.post(EventKind::TraySelect);
  EXPECT_EQ(t.panel.opens, 2);
}

TEST(AppTray, MenuCommandsActOnTheAnswer) {
  TrayRig t;
  t.panel.opened = true;
  t.post(EventKind::TrayMenu, 1800, 1040);
  ASSERT_EQ(t.tray.menus.size(), 1u);
  EXPECT_EQ(t.tray.menus[0].front().text, "Open glimmet\u2026");
  EXPECT_EQ(t.tray.menus[0].back().text, "Quit glimmet");
  EXPECT_FALSE(t.panel.opened) << "the menu closes an open panel first";

  const auto choose = [&t](int64_t id) {
    t.app->handle_event(Event::of(EventKind::TrayChosen, id));
  };
  choose(static_cast<uint32_t>(TrayCommand::Open));
  EXPECT_TRUE(t.panel.opened);
  EXPECT_EQ(t.panel.opens, 1);

  const int64_t quit = static_cast<uint32_t>(TrayCommand::Quit);
  for (const int64_t nothing : {int64_t{0}, int64_t{999}, -quit, (int64_t{1} << 32) + quit}) {
    choose(nothing);  // dismissed, or no item of ours
    EXPECT_FALSE(t.app->quit_requested()) << nothing;
  }
  EXPECT_EQ(t.panel.opens, 1);

  choose(quit);
  EXPECT_TRUE(t.app->quit_requested());
}

TEST(AppTray, StartWithWindowsGoesThroughTheRegistry) {
  TrayRig t;
  t.app->open_panel();
  t.app->handle_panel_message(R"({"cmd":"set","key":"startWithWindows","value":true})");
  EXPECT_NE(t.panel.last_json.find("\"startWithWindows\":true"), std::string::npos);
  t.app->handle_panel_message(R"({"cmd":"set","key":"startWithWindows","value":"yes"})");
  t.app->handle_panel_message(R"({"cmd":"set","key":"startWithWindows","value":false})");
  EXPECT_NE(t.panel.last_json.find("\"startWithWindows\":false"), std::string::npos);
  EXPECT_EQ(t.registry.writes, (std::vector<Autostart>{Autostart::On, Autostart::Off}));
}

// "Install update\u2026" opens the panel on the update sheet once; every later open is an
// ordinary one, also when that panel went away before its page said "ready".
TEST(AppTray, TheUpdateItemShowsTheSheetOnceAndNeverUnasked) {
  const auto show_update = [](const TrayRig& t) {
    EXPECT_TRUE(t.panel.opened);
    return t.panel.last_json.find("\"showUpdate\":true") != std::string::npos;
  };
  const auto choose_update = [](TrayRig& t) {
    t.post(EventKind::TrayMenu, 1800, 1040);
    t.app->handle_event(
        Event::of(EventKind::TrayChosen, static_cast<uint32_t>(TrayCommand::InstallUpdate)));
  };
  const auto ready = [](TrayRig& t) { t.app->handle_panel_message(R"({"cmd":"ready"})"); };

  {
    SCOPED_TRACE("the page became ready");
    TrayRig t;
    choose_update(t);
    ready(t);
    EXPECT_TRUE(show_update(t));
    t.app->handle_panel_message(R"({"cmd":"set","key":"wind","value":0.5})");
    EXPECT_FALSE(show_update(t)) << "only the first document opens the sheet";
    t.post(EventKind::PanelDismissed);
    t.rig.clock.t += 1.0;
    t.post(EventKind::TraySelect);
    ready(t);
    EXPECT_FALSE(show_update(t));
  }

  struct Case {
    const char* how;
    bool refuse;                        // the web view cannot be made for the update panel
    std::function<void(TrayRig&)> end;  // the update panel goes before "ready"
  };
  const Case cases[] = {
      {"dismissed", false, [](TrayRig& t) { t.post(EventKind::PanelDismissed); }},
      {"web view failed", false, [](TrayRig& t) { t.post(EventKind::PanelFailed); }},
      {"icon clicked", false, [](TrayRig& t) { t.post(EventKind::TraySelect); }},
      {"menu opened", false,
       [](TrayRig& t) {
         t.post(EventKind::TrayMenu, 1800, 1040);
         t.app->handle_event(Event::of(EventKind::TrayChosen, 0));  // dismissed
       }},
      {"no web view", true, [](TrayRig&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TrayRig t;
    t.panel.refuse = c.refuse;
    choose_update(t);
    c.end(t);
    EXPECT_FALSE(t.panel.opened);
    t.panel.refuse = false;
    t.rig.clock.t += 1.0;
    t.post(EventKind::TraySelect);  // an ordinary open
    ready(t);
    EXPECT_FALSE(show_update(t));
  }
}

}  // namespace
}  // namespace glim::testing
