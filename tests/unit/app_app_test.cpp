// The App against fake ports: start-up, the tick's click-through and cursor, the idle rule,
// the settings path and actions, full-screen and lock handling, and when files are saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/fullscreen.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;

// Default settings with snowing off, so a world without balls or changes can go quiet and let the
// pace fall to Off.
Settings calm() {
  Settings s;
  s.snowing = false;
  return s;
}

TEST(AppStart, OverlaysRegionsDocksAndCaps) {
  AppRig rig;
  App& app = rig.start();
  ASSERT_EQ(app.monitors().size(), 2u);
  EXPECT_EQ(app.monitors()[0].handle, 1u);  // the primary first
  EXPECT_EQ(app.scale(), 1.0);
  ASSERT_EQ(app.overlays().size(), 2u);
  EXPECT_TRUE(app.overlays()[0].shown);
  EXPECT_TRUE(app.overlays()[1].shown);
  EXPECT_TRUE(rig.desktop.hooked);
  ASSERT_EQ(app.world().regions.size(), 2u);
  EXPECT_EQ(app.world().regions[1].x, 1920.0);
  ASSERT_EQ(app.world().docks.size(), 2u);
  EXPECT_TRUE(app.world().docks[0].has_taskbar);
  // The expected top of 1032 follows from the taskbar the rig's fake desktop reports for the first
  // monitor. Only that dock is marked as having a taskbar.
  EXPECT_EQ(app.world().docks[0].top, 1032.0);
  EXPECT_FALSE(app.world().docks[1].has_taskbar);
  // Start-up writes exactly one graphics line.
  EXPECT_EQ(rig.log_count("gfx ok, warp=false"), 1u);
  // The first tick scans the desktop: the window gets a cap.
  rig.run(0.1);
  EXPECT_EQ(app.pace(), Pace::Full);
  EXPECT_EQ(app.world().caps.count(0x100), 1u);
}

// When graphics fail at start-up there are no overlays, the pace is Off and the frame interval
// infinite, so no frame is ever scheduled.
TEST(AppStart, NoGraphicsMeansNoOverlaysAndNoFrames) {
  AppRig rig;
  rig.overlays.fail_graphics = true;
  App& app = rig.start();
  EXPECT_TRUE(app.overlays().empty());
  EXPECT_EQ(rig.log_count("graphics init failed: no adapter"), 1u);
  EXPECT_EQ(app.compute_pace(), Pace::Off);
  EXPECT_TRUE(std::isinf(app.frame_interval()));
}

TEST(AppTick, QuiescentWorldRunsNoFramesAndLogsPaceOnlyOnChange) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start({.debug = true});
  rig.run(1.5);  // the start-up hold
  // Once the hold has passed the world is quiet. An unchanged tick counter over the next five
  // seconds shows that no frames ran.
  const uint64_t ticks = app.ticks();
  EXPECT_EQ(app.compute_pace(), Pace::Off);
  rig.run(5.0);
  EXPECT_EQ(app.ticks(), ticks);
  // Frames start again with a change from the panel; the stored pace never left Full, so
  // there is still only the one pace line.
  app.handle_panel_message(R"({"cmd":"set","key":"wind","value":0.5})");
  rig.run(1.0);
  EXPECT_GT(app.ticks(), ticks);
  EXPECT_EQ(rig.log_count("pace "), 1u);
  EXPECT_EQ(rig.log_count("pace Off -> Full"), 1u);
}

TEST(AppTick, ClickThroughAndCursorFollowAGrabbableBall) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start();
  World& w = app.world();
  const Surface& dock = w.docks[0];
  const double bx = 600.0, r = 12.0;
  // Rests the ball on the dock's snow: its centre is one radius above the snow top at x 600.
  w.new_ball(bx, dock.snow_top(bx).y - r, r, 0);
  rig.run(0.2);
  EXPECT_TRUE(app.overlays()[0].click_through);
  EXPECT_EQ(app.cursor_state(), CursorShape::Normal);

  // Over the ball: the primary overlay takes the mouse, the other stays click-through.
  const Ball& b = w.balls.front();
  // The cursor goes to the ball's centre, truncated to whole pixels.
  rig.desktop.cursor_pos = CursorPos{static_cast<int32_t>(b.x), static_cast<int32_t>(b.y)};
  rig.run(0.1);
  ASSERT_TRUE(w.hover);
  EXPECT_FALSE(app.overlays()[0].click_through);
  EXPECT_FALSE(rig.overlays.windows[0].click_through);
  EXPECT_TRUE(app.overlays()[1].click_through);
  EXPECT_EQ(app.cursor_state(), CursorShape::Hand);

  // Press: the ball is held, the pointer captured by that overlay, the size-all cursor shown.
  app.handle_event(Event::of(EventKind::PointerDown));
  EXPECT_TRUE(w.drag);
  EXPECT_EQ(rig.overlays.captured, OverlayId{0});
  EXPECT_EQ(app.cursor_state(), CursorShape::SizeAll);
  rig.run(0.1);
  EXPECT_EQ(app.cursor_state(), CursorShape::SizeAll);

  app.handle_event(Event::of(EventKind::PointerUp));
  EXPECT_FALSE(w.drag);
  EXPECT_FALSE(rig.overlays.captured);
  EXPECT_EQ(app.cursor_state(), CursorShape::Hand);

  // Away from every ball: click-through again and the cursor left to the window below.
  rig.desktop.cursor_pos = CursorPos{1500, 200};
  rig.run(1.5);
  EXPECT_TRUE(app.overlays()[0].click_through);
  EXPECT_EQ(app.cursor_state(), CursorShape::Normal);
  EXPECT_EQ(rig.overlays.cursors.back(), CursorShape::Normal);
}

TEST(AppTick, RestingBallsKeepALazyPace) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start();
  World& w = app.world();
  w.new_ball(600.0, w.docks[0].snow_top(600.0).y - 12.0, 12.0, 0);
  // Three seconds let the start-up hold pass. A resting ball then keeps the Lazy pace at 0.1 s per
  // frame. Once snowballs are turned off, the pace drops to Off.
  rig.run(3.0);
  EXPECT_EQ(app.pace(), Pace::Lazy);
  EXPECT_EQ(app.frame_interval(), 0.1);
  app.handle_panel_message(R"({"cmd":"set","key":"snowballs","value":false})");
  rig.run(1.0);
  EXPECT_EQ(app.compute_pace(), Pace::Off);
}

TEST(AppTick, NegativeAndHugeStepsAreClamped) {
  AppRig rig;
  App& app = rig.start();
  rig.run(0.1);
  const double before = app.world().clock;
  rig.clock.t -= 1.0;  // a clock anomaly
  app.tick();
  // A backwards clock still advances the world by the minimum step of 0.001 s.
  EXPECT_NEAR(app.world().clock - before, 0.001, 1e-12);
  rig.clock.t += 30.0;  // a stall
  const double mid = app.world().clock;
  app.tick();
  // A 30 s stall is capped at 0.05 s of world time.
  EXPECT_NEAR(app.world().clock - mid, 0.05, 1e-12);
  const double late = app.world().clock;
  const double t = rig.clock.t;
  rig.clock.t = std::numeric_limits<double>::quiet_NaN();  // a clock that fails once
  app.tick();
  rig.clock.t = t + 0.02;
  app.tick();
  EXPECT_TRUE(std::isfinite(app.world().clock));
  // Together, the NaN tick and the tick after it advance the world only 0.002 s, not the 0.02 s
  // the clock moved. The world clock stays finite.
  EXPECT_NEAR(app.world().clock - late, 0.002, 1e-12);
}

TEST(AppTick, LostDeviceRebuildsWithoutDrawing) {
  AppRig rig;
  App& app = rig.start();
  rig.run(0.1);
  // With the fake device lost, the next tick must rebuild graphics exactly once and keep both
  // overlays, without drawing on the new compositors.
  rig.overlays.device = false;
  const int created = rig.overlays.graphics_created;
  app.tick();
  EXPECT_EQ(rig.log_count("graphics device lost; rebuilding"), 1u);
  EXPECT_EQ(rig.overlays.graphics_created, created + 1);
  EXPECT_EQ(app.overlays().size(), 2u);
  for (const auto& win : rig.overlays.windows) EXPECT_EQ(win.compositor->total_draws(), 0);
}

TEST(AppIdle, IdleUserStopsFramesAndResumesWithATinyStep) {
  AppRig rig;
  App& app = rig.start();
  rig.seconds(1);
  // 240000 ms (four minutes) does not yet count as idle; one millisecond more does. The threshold
  // is therefore strictly greater than 240000.
  rig.desktop.idle_ms = 240000;
  rig.seconds(1);
  EXPECT_FALSE(app.user_idle());
  rig.desktop.idle_ms = 240001;
  rig.seconds(1);
  EXPECT_TRUE(app.user_idle());
  EXPECT_EQ(rig.log_count("user idle: true"), 1u);
  const double frozen = app.world().clock;
  rig.seconds(10);
  EXPECT_EQ(app.world().clock, frozen);  // snowing, yet nothing advanced
  rig.desktop.idle_ms = 10;
  // Half a second passes while waking, yet the first tick afterwards advances the world by only
  // 0.001.
  rig.clock.t += 0.5;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_FALSE(app.user_idle());
  app.tick();
  EXPECT_NEAR(app.world().clock - frozen, 0.001, 1e-12);
}

TEST(AppIdle, StayAwakeIgnoresIdleAndDisplayOff) {
  AppRig rig;
  App& app = rig.start({.stay_awake = true});
  rig.desktop.idle_ms = 10'000'000;
  // DisplayState 0 reports the display off. With stay_awake, neither this nor the long idle time
  // hides or slows anything.
  app.handle_event(Event::of(EventKind::DisplayState, 0));
  rig.seconds(2);
  EXPECT_FALSE(app.user_idle());
  EXPECT_EQ(app.pace(), Pace::Full);
  EXPECT_TRUE(app.overlays()[0].shown);
}

TEST(AppCommands, SetClampsCopiesHoldsAndMarksDirty) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start();
  rig.run(2.0);
  // 9 is clamped to the setting's upper bound of 1.6 and reaches the world's copy too. The change
  // also holds the Full pace for 0.5 s and marks the settings for saving.
  app.handle_panel_message(R"({"cmd":"set","key":"driftDepth","value":9})");
  EXPECT_EQ(app.settings().driftDepth, 1.6);
  EXPECT_EQ(app.world().config.driftDepth, 1.6);
  EXPECT_DOUBLE_EQ(app.full_until(), rig.clock.t + 0.5);
  EXPECT_TRUE(app.settings_dirty());
  EXPECT_EQ(app.compute_pace(), Pace::Full);

  const Settings before = app.settings();
  // Each message here is malformed: a wrong value type, an unknown key, a missing key, trailing
  // text, a non-object, a non-string cmd, or text that is not JSON. Each one must leave the
  // settings untouched.
  for (const char* bad : {R"({"cmd":"set","key":"snowfall","value":"lots"})",
                          R"({"cmd":"set","key":"nope","value":1})", R"({"cmd":"set"})",
                          R"({"cmd":"set","key":"snowing","value":true} x)", R"([1,2])",
                          R"({"cmd":7})", "not json"}) {
    app.handle_panel_message(bad);
    EXPECT_EQ(app.settings(), before) << bad;
  }
  // A value nested ten thousand levels deep is refused before anything converts it, which
  // would recurse once per level on the UI thread's stack.
  const std::string deep = R"({"cmd":"set","key":"snowfall","value":)" +
                           std::string(10000, '[') + std::string(10000, ']') + "}";
  app.handle_panel_message(deep);
  EXPECT_EQ(app.settings(), before);
}

TEST(AppCommands, Actions) {
  AppRig rig;
  Settings s = calm();
  s.snowballs = false;
  rig.store.settings = s;
  App& app = rig.start();
  rig.run(2.0);
  // burst turns snowing on, lasts 10 s of world time and holds Full for 1 s of clock time. snowman
  // turns snowballs back on and adds three balls. plow starts a plow.
  app.handle_panel_message(R"({"cmd":"action","name":"burst"})");
  EXPECT_TRUE(app.settings().snowing);
  EXPECT_DOUBLE_EQ(app.world().burst_until, app.world().clock + 10.0);
  EXPECT_DOUBLE_EQ(app.full_until(), rig.clock.t + 1.0);
  app.handle_panel_message(R"({"cmd":"action","name":"snowman"})");
  EXPECT_TRUE(app.settings().snowballs);
  EXPECT_EQ(app.world().balls.size(), 3u);
  app.handle_panel_message(R"({"cmd":"action","name":"plow"})");
  EXPECT_TRUE(app.world().plow.has_value());
  app.handle_panel_message(R"({"cmd":"quit"})");
  EXPECT_TRUE(app.quit_requested());
}

TEST(AppFullscreen, GameOnTheSecondMonitorHidesOnlyItsOverlayAndDock) {
  AppRig rig;
  App& app = rig.start();
  rig.desktop.fg.exists = true;
  rig.desktop.fg.class_name = "Game";
  rig.desktop.fg.notification_state = 3;
  rig.desktop.fg.monitor = 2;
  rig.desktop.fg.rect = PxRect{1920, 0, 3840, 1080};
  // The foreground window covers exactly the second monitor. Only that overlay and its dock hide,
  // and region 1 is marked full screen.
  app.handle_event(Event::of(WindowChange::Foreground));
  EXPECT_TRUE(app.overlays()[0].shown);
  EXPECT_FALSE(app.overlays()[1].shown);
  EXPECT_FALSE(rig.overlays.windows[1].shown);
  EXPECT_TRUE(app.world().docks[1].hidden);
  EXPECT_FALSE(app.world().docks[0].hidden);
  EXPECT_EQ(app.world().fullscreen_regions, (std::set<size_t>{1}));

  // Allowing snow over full-screen programs undoes all three at once, without a new foreground
  // event.
  app.handle_panel_message(R"({"cmd":"set","key":"snowOverFullscreen","value":true})");
  EXPECT_TRUE(app.overlays()[1].shown);
  EXPECT_FALSE(app.world().docks[1].hidden);
  EXPECT_TRUE(app.world().fullscreen_regions.empty());
}

TEST(AppFullscreen, LockHidesEverythingAndStopsFrames) {
  AppRig rig;
  App& app = rig.start();
  // SessionLock with 1 locks the session and with 0 unlocks it.
  app.handle_event(Event::of(EventKind::SessionLock, 1));
  EXPECT_FALSE(app.overlays()[0].shown);
  EXPECT_FALSE(app.overlays()[1].shown);
  EXPECT_EQ(app.compute_pace(), Pace::Off);
  app.handle_event(Event::of(EventKind::SessionLock, 0));
  EXPECT_TRUE(app.overlays()[0].shown);
  EXPECT_EQ(app.compute_pace(), Pace::Full);
}

// A program in front that the full-screen rule looks at.
void put_in_front(AppRig& rig, int notification_state, PxRect rect) {
  // Fakes a foreground window of class Player on monitor 1 with the given state and rectangle,
  // then delivers the foreground change so the app reacts at once.
  rig.desktop.fg.exists = true;
  rig.desktop.fg.class_name = "Player";
  rig.desktop.fg.notification_state = notification_state;
  rig.desktop.fg.rect = rect;
  rig.desktop.fg.monitor = 1;
  rig.app->handle_event(Event::of(WindowChange::Foreground));
}

void send(AppRig& rig, EventKind kind, int64_t value) {
  rig.app->handle_event(Event::of(kind, value));
}

// While no overlay is on screen nothing is stepped, drawn or scanned, whatever hid them; the
// world goes on where it stopped when one shows again.
TEST(AppFullscreen, NothingRunsWhileEveryOverlayIsHidden) {
  struct Case {
    const char* what;
    bool one_monitor;
    std::function<void(AppRig&)> hide;
    std::function<void(AppRig&)> show;
  };
  // Clearing the foreground info and reporting the change gives the full-screen rule nothing to
  // hide for.
  const auto nobody_in_front = [](AppRig& r) {
    r.desktop.fg = ForegroundInfo{};
    r.app->handle_event(Event::of(WindowChange::Foreground));
  };
  const Case cases[] = {
      {"a game over the only monitor", true,
       [](AppRig& r) {
         put_in_front(r, kNotificationD3dFullscreen, {0, 0, 1920, 1080});
       },
       nobody_in_front},
      {"a video over both monitors", false,
       [](AppRig& r) {
         put_in_front(r, 1, {0, 0, 3840, 1080});
       },
       nobody_in_front},
      {"presentation mode", false,
       [](AppRig& r) {
         put_in_front(r, kNotificationPresentation, {0, 0, 800, 600});
       },
       nobody_in_front},
      {"session locked", false, [](AppRig& r) { send(r, EventKind::SessionLock, 1); },
       [](AppRig& r) { send(r, EventKind::SessionLock, 0); }},
      {"display off", false, [](AppRig& r) { send(r, EventKind::DisplayState, 0); },
       [](AppRig& r) { send(r, EventKind::DisplayState, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRig rig;
    // Erasing the first listed monitor leaves only one, so a 1920 x 1080 window in front covers
    // every overlay.
    if (c.one_monitor) rig.desktop.monitor_list.erase(rig.desktop.monitor_list.begin());
    App& app = rig.start();
    rig.seconds(1);
    ASSERT_EQ(app.pace(), Pace::Full);
    c.hide(rig);
    for (const Overlay& o : app.overlays()) EXPECT_FALSE(o.shown);
    EXPECT_EQ(app.compute_pace(), Pace::Off);
    const uint64_t ticks = app.ticks();
    // Counting desktop enumerations checks that window scans stop too, not only frames.
    const int scans = rig.desktop.enumerations;
    const double frozen = app.world().clock;
    const size_t flakes = app.world().particles.size();
    rig.seconds(10);
    EXPECT_EQ(app.ticks(), ticks);
    EXPECT_EQ(rig.desktop.enumerations, scans) << "no desktop scans behind it";
    EXPECT_EQ(app.world().clock, frozen);
    EXPECT_EQ(app.world().particles.size(), flakes);

    c.show(rig);
    EXPECT_TRUE(app.overlays()[0].shown);
    EXPECT_EQ(app.compute_pace(), Pace::Full);
    app.tick();
    EXPECT_NEAR(app.world().clock - frozen, kMaxStep, 1e-9) << "one ordinary step, no catching up";
  }
}

TEST(AppPower, BatteryDropsTheFrameRate) {
  AppRig rig;
  App& app = rig.start();
  // On mains the frame interval is 1/30 s. PowerSource 1 turns the saver on and stretches the
  // interval to 0.05 s, i.e. 20 frames a second.
  EXPECT_EQ(app.frame_interval(), 1.0 / 30.0);
  app.handle_event(Event::of(EventKind::PowerSource, 1));
  EXPECT_TRUE(app.saver_active());
  EXPECT_EQ(app.frame_interval(), 0.05);
}

TEST(AppSaving, SettingsHalfASecondAfterTheFirstChangeStatsEvery15sDrifts60s) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start();
  rig.seconds(1);
  app.handle_panel_message(R"({"cmd":"set","key":"snowfall","value":0.9})");
  // Saving waits 0.5 s after the first change. At 0.4 s the second timer writes nothing; at 0.6 s
  // it writes once.
  rig.clock.t += 0.4;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_EQ(rig.store.settings_saves, 0);
  rig.clock.t += 0.2;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_EQ(rig.store.settings_saves, 1);
  EXPECT_EQ(rig.store.settings.snowfall, 0.9);
  EXPECT_FALSE(app.settings_dirty());

  // Snow keeps landing: statistics are written at most every 15 s.
  for (int i = 0; i < 40; ++i) {
    app.world().landed += 3;
    rig.seconds(1);
  }
  EXPECT_EQ(rig.store.stats_saves, 3);  // at the first fold, then 16 s and 32 s later
  EXPECT_GE(rig.store.stats.landedToday, 90u);
  EXPECT_EQ(rig.store.stats.day, local_date(rig.system));
  EXPECT_EQ(rig.store.drift_saves, 0);
  // 25 more seconds take the run past a minute since start, and the drifts are then saved exactly
  // once. The settings are not written again.
  rig.seconds(25);
  EXPECT_EQ(rig.store.drift_saves, 1);
  EXPECT_EQ(rig.store.drifts.size(), 2u);
  EXPECT_EQ(rig.store.settings_saves, 1);
}

TEST(AppSaving, SaveAllAndShutdown) {
  AppRig rig;
  App& app = rig.start();
  rig.run(3.0);
  // Suspend writes settings, statistics and drifts at once, and folds the landed count into the
  // statistics.
  app.handle_event(Event::of(EventKind::Suspend, 1));
  EXPECT_EQ(rig.store.settings_saves, 1);
  EXPECT_EQ(rig.store.stats_saves, 1);
  EXPECT_EQ(rig.store.drift_saves, 1);
  EXPECT_EQ(app.world().landed, 0u);  // folded into the statistics
  app.shutdown();
  // Shutdown writes the settings once more and releases the windows, the device and the desktop
  // hook.
  EXPECT_EQ(rig.store.settings_saves, 2);
  EXPECT_TRUE(rig.overlays.windows.empty());
  EXPECT_FALSE(rig.overlays.device);
  EXPECT_FALSE(rig.desktop.hooked);
  EXPECT_EQ(app.pace(), Pace::Off);
}

TEST(AppSaving, SessionEndSavesEverythingBeforeQuitting) {
  AppRig rig;
  App& app = rig.start();
  rig.run(3.0);
  ASSERT_FALSE(app.quit_requested());
  // A session end saves all three files and asks to quit, like a suspend followed by a quit.
  app.handle_event(Event::of(EventKind::SessionEnding));
  EXPECT_TRUE(app.quit_requested());
  EXPECT_EQ(rig.store.settings_saves, 1);
  EXPECT_EQ(rig.store.stats_saves, 1);
  EXPECT_EQ(rig.store.drift_saves, 1);
  EXPECT_EQ(app.world().landed, 0u);
}

TEST(AppEvents, MoveSizeHoldsFullAndTracksLocations) {
  AppRig rig;
  rig.store.settings = calm();
  App& app = rig.start();
  rig.run(2.0);
  // MoveSize 1 starts a window move and turns on location tracking. The pace stays Full throughout
  // the move. MoveSize 0 ends it and holds Full for 0.8 s more.
  app.handle_event(Event::of(EventKind::MoveSize, 1));
  EXPECT_TRUE(rig.desktop.tracking);
  rig.run(3.0);
  EXPECT_EQ(app.pace(), Pace::Full);
  app.handle_event(Event::of(EventKind::MoveSize, 0));
  EXPECT_FALSE(rig.desktop.tracking);
  EXPECT_DOUBLE_EQ(app.full_until(), rig.clock.t + 0.8);
  app.handle_event(Event::of(EventKind::CloseRequested));
  EXPECT_TRUE(app.quit_requested());
}

TEST(AppEvents, DisplayChangeWithANewScaleDropsTheCaps) {
  AppRig rig;
  App& app = rig.start();
  rig.run(0.2);
  ASSERT_EQ(app.world().caps.size(), 1u);
  // A new monitor scale drops every cap at once. The next scan rebuilds the window's cap, with its
  // left edge expected at 160 under the new scale.
  rig.desktop.monitor_list[1].scale = 1.25;
  app.handle_event(Event::of(EventKind::DisplayChanged));
  EXPECT_EQ(app.scale(), 1.25);
  EXPECT_TRUE(app.world().caps.empty());
  rig.run(0.1);
  ASSERT_EQ(app.world().caps.size(), 1u);
  EXPECT_DOUBLE_EQ(app.world().caps.at(0x100).left, 160.0);
}

TEST(AppDemo, SnowmanAndHeavySnowAfterTwoSecondsOfWorldTime) {
  AppRig rig;
  App& app = rig.start({.demo = true});
  // At 1.9 s of world time the demo has not fired yet. By 2.2 s it has built the snowman and
  // raised accumulation from 1 to 5. Three more seconds add no second snowman.
  rig.run(1.9);
  EXPECT_TRUE(app.world().balls.empty());
  EXPECT_EQ(app.world().accumulation, 1.0);
  rig.run(0.3);
  EXPECT_EQ(app.world().balls.size(), 3u);
  EXPECT_EQ(app.world().accumulation, 5.0);
  rig.run(3.0);
  EXPECT_EQ(app.world().balls.size(), 3u);  // only once
}

TEST(AppLog, HeartbeatAndFrameStatisticsLines) {
  AppRig rig;
  App& app = rig.start({.debug = true});
  app.handle_event(Event::of(EventKind::SessionLock, 1));
  // The clock jumps to 105 s before the second timer. The heartbeat line is then expected to show
  // the lock and the Off pace.
  rig.clock.t = 105.0;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_EQ(rig.log_count("hk: locked true display_off false idle false overlays 2 gfx true "
                          "pace Off world_idle false shown [false, false]"),
            1u);
  app.handle_event(Event::of(EventKind::SessionLock, 0));
  rig.run(5.5);
  ASSERT_GE(rig.log_count("frames "), 1u);
  // Takes the latest line starting with "frames ", searching from the end. rfind at position 0
  // acts as a prefix test.
  const std::string& line =
      *std::find_if(rig.log.rbegin(), rig.log.rend(),
                    [](const std::string& l) { return l.rfind("frames ", 0) == 0; });
  EXPECT_NE(line.find(" caps 1 pace Full saver false"), std::string::npos) << line;
}

}  // namespace
}  // namespace glim
