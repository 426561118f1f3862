// The App's side of updates: the one-second timer drives the check, WM_APP + 2 brings the
// news in, the panel's "update_install" starts the download, and a proven update is
// installed only after everything is saved, ending in a quit. Linux only (loopback server).
#ifndef _WIN32

#include <gtest/gtest.h>

#include "app_update_fixtures.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using namespace glim::testing;

struct RecordingLauncher final : ProcessLauncher {
  std::vector<std::pair<fs::path, std::vector<std::string>>> started;
  Result<void> start(const fs::path& program, const std::vector<std::string>& args) override {
    started.emplace_back(program, args);
    return {};
  }
};

TEST(AppUpdate, OfferInstallCommandSaveSwapAndQuit) {
  Installation inst;
  UpdateServer server;
  const std::string package = make_package(fake_exe("1.0.1.3"));
  const Manifest m = manifest_for(package, server.package_url());
  server.offer_package(package);
  server.answer_check(200, sign(inst.key, manifest_text("1.0.1", 3, m.url, m.sha256, m.size)));

  auto launcher = std::make_shared<RecordingLauncher>();
  AppRig rig;
  FakeTray tray;
  FakeRegistry registry;
  rig.tray = &tray;
  rig.registry = &registry;
  rig.make_updater = [&](double now) {
    UpdaterPorts ports = inst.ports();
    ports.launcher = launcher;
    return std::make_unique<Updater>(inst.update_identity(server.base_url()), std::move(ports),
                                     now);
  };
  App& app = rig.start();
  const auto wake = [&] { app.handle_event(Event::of(EventKind::WorkerWake)); };

  rig.clock.t += 29.0;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_EQ(server.checks(), 0);
  rig.clock.t += 1.0;
  app.handle_event(Event::of(EventKind::SecondTimer));
  ASSERT_TRUE(inst.wakes.wait_with(wake, [&] { return app.updater()->available().has_value(); }));

  EXPECT_TRUE(app.panel_state().update.available);
  EXPECT_EQ(app.panel_state().update.buildNew, std::optional<uint64_t>(3));
  EXPECT_EQ(app.panel_state().update.notes, std::optional<std::string>("Fresher snow."));
  // The tray icon and its menu show the offer.
  ASSERT_FALSE(tray.shown.empty());
  EXPECT_EQ(tray.shown.back().icon_resource, 4);
  EXPECT_EQ(tray.shown.back().tooltip, "glimmet \u2014 update available");
  app.handle_event(Event::of(EventKind::TrayMenu));
  ASSERT_EQ(tray.menus.size(), 1u);
  EXPECT_EQ(tray.menus[0][1].text, "Install update\u2026 (v1.0.1)");

  const int saves = rig.store.settings_saves;
  app.handle_panel_message(R"({"cmd":"update_install"})");
  EXPECT_EQ(app.updater()->status().kind, UpdateStatus::Kind::Downloading);
  EXPECT_EQ(app.panel_state().update.state, PanelUpdateState::Downloading);
  ASSERT_TRUE(inst.wakes.wait_with(wake, [&] { return app.quit_requested(); }))
      << app.updater()->status().error;
  EXPECT_EQ(rig.store.settings_saves, saves + 1);
  EXPECT_EQ(slurp(inst.exe), fake_exe("1.0.1.3"));
  ASSERT_EQ(launcher->started.size(), 1u);
  EXPECT_EQ(launcher->started[0].first, inst.exe);
  EXPECT_EQ(launcher->started[0].second, std::vector<std::string>{"--updated"});
}

TEST(AppUpdate, WakeFromSleepBringsTheCheckWithinFifteenSeconds) {
  Installation inst;
  UpdateServer server;
  AppRig rig;
  rig.make_updater = [&](double now) {
    return std::make_unique<Updater>(inst.update_identity(server.base_url()), inst.ports(), now);
  };
  App& app = rig.start();
  const double start = rig.clock.t;
  rig.clock.t = start + 40.0;
  app.handle_event(Event::of(EventKind::SecondTimer));  // the first check
  ASSERT_TRUE(inst.wakes.wait_with([&] { app.handle_event(Event::of(EventKind::WorkerWake)); },
                                   [&] { return !app.updater()->check_running(); }));
  rig.clock.t = start + 1000.0;
  app.handle_event(Event::of(EventKind::Suspend, 0));
  EXPECT_EQ(app.updater()->next_check(), start + 1015.0);
}

}  // namespace
}  // namespace glim

#endif  // _WIN32
