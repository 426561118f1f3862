#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kScanGap = 1.0 / 30.0;
constexpr uint64_t kWin = 0xA1;
constexpr uint64_t kOther = 0xB2;

// Snowing (so new caps get their start-up layer), but no regions, no gusts, no plow runs.
World sync_world(Settings s = Settings{}) {
  s.plow = false;
  World w(s, 9);
  w.next_gust = 1e9;
  return w;
}

WindowSample window(uint64_t handle, double x, double y, double width, double height,
                    bool eligible = true) {
  WindowSample s;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  s.handle = handle;
  s.ledge_top = y;
  s.corner_radius = 8.0;
  s.eligible = eligible;
  s.big = width >= 160.0 && height >= 80.0;
  return s;
}

DesktopScan scan_of(double now, std::vector<WindowSample> samples) {
  DesktopScan scan;
  scan.samples = std::move(samples);
  scan.now = now;
  return scan;
}

DesktopScan checked_scan(double now, std::vector<WindowSample> samples, std::set<uint64_t> watched,
                         std::set<uint64_t> alive) {
  DesktopScan scan = scan_of(now, std::move(samples));
  scan.watched = std::move(watched);
  scan.alive = std::move(alive);
  return scan;
}

double snow_sum(const Surface& s) {
  double sum = 0.0;
  for (double h : s.heights) sum += h;
  return sum;
}

// A ball resting on the snow of a window's cap at x.
uint32_t ball_on_cap(World& w, uint64_t handle, double x, double r = 8.0) {
  const Surface& cap = w.caps.at(handle);
  const uint32_t id = w.new_ball(x, cap.snow_top(x).y - r + 1.0, r, 0);
  w.ball(id).cap = handle;
  return id;
}

bool exists(const World& w, uint32_t id) {
  return std::any_of(w.balls.begin(), w.balls.end(), [id](const Ball& b) { return b.id == id; });
}

// A window of 800 x 500 at (100, 300), seen at start-up so its cap holds the first layer.
struct SnowyWindow {
  World w = sync_world();
  WindowSample s = window(kWin, 100.0, 300.0, 800.0, 500.0);
  double now = 10.0;

  SnowyWindow() { w.sync_windows(scan_of(now, {s})); }
  Surface& cap() { return w.caps.at(kWin); }
  WindowTrack& track() { return w.tracks.at(kWin); }
  // One more scan with the window moved by (dx, dy).
  void move(double dx, double dy, double gap = kScanGap) {
    s.x += dx;
    s.y += dy;
    s.ledge_top = s.y;
    now += gap;
    w.sync_windows(scan_of(now, {s}));
  }
};

TEST(WindowSync, SlowDragMovesSnowAndBallsExactly) {
  const Vec2 drags[] = {{20.0, 0.0}, {-20.0, 0.0}, {0.0, 20.0}, {14.0, -14.0}};
  for (const Vec2 v : drags) {
    SCOPED_TRACE(v.x);
    SCOPED_TRACE(v.y);
    SnowyWindow f;
    ASSERT_GT(snow_sum(f.cap()), 1000.0);
    const std::vector<double> heights = f.cap().heights;
    const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
    const Vec2 ball_at{f.w.ball(ball).x, f.w.ball(ball).y};
    for (int i = 0; i < 90; ++i) f.move(v.x * kScanGap, v.y * kScanGap);
    EXPECT_EQ(f.cap().heights, heights);
    EXPECT_TRUE(f.w.particles.empty());
    EXPECT_EQ(f.cap().left, f.s.x);
    EXPECT_EQ(f.cap().top, f.s.y + 0.5);
    EXPECT_EQ(f.track().jump_time, -10.0);
    EXPECT_FALSE(f.w.ball(ball).flying);
    EXPECT_NEAR(f.w.ball(ball).x - ball_at.x, f.s.x - 100.0, 1e-9);
    EXPECT_NEAR(f.w.ball(ball).y - ball_at.y, f.s.y - 300.0, 1e-9);
    EXPECT_EQ(f.w.last_motion, f.now);
  }
}

TEST(WindowSync, FastDragThenStopFlingsTheSnowForward) {
  SnowyWindow f;
  for (int i = 0; i < 10; ++i) f.move(30.0, 0.0);  // 900 px/s
  ASSERT_GT(f.track().peak_speed, 800.0);
  // Stop: the first still scan is not slow enough yet (0.45 of the speed remains).
  f.move(0.0, 0.0);
  EXPECT_GT(f.track().peak_speed, 800.0);
  const size_t before = f.w.particles.size();
  const double snow_before = snow_sum(f.cap());
  f.move(0.0, 0.0);
  EXPECT_LT(f.track().peak_speed, 300.0);
  EXPECT_EQ(f.track().peak_speed, f.track().velocity.length());
  // Thrown with half the peak velocity: faster forward than the steady shedding could throw.
  size_t flung = 0;
  for (size_t i = before; i < f.w.particles.size(); ++i) {
    if (f.w.particles[i].kind == ParticleKind::Clump && f.w.particles[i].vx > 115.0) ++flung;
  }
  EXPECT_GT(flung, 0u);
  EXPECT_LT(snow_sum(f.cap()), 0.8 * snow_before);
}

TEST(WindowSync, SidewaysDragSloshesToTheTrailingEndAndSpills) {
  for (const double dx : {10.0, -10.0}) {  // 300 px/s
    SCOPED_TRACE(dx);
    SnowyWindow f;
    const size_t n = f.cap().column_count();
    // Column k counted from the trailing or the leading end.
    auto trailing = [&](size_t k) { return dx > 0 ? k : n - 1 - k; };
    auto leading = [&](size_t k) { return dx > 0 ? n - 1 - k : k; };
    ASSERT_GT(f.cap().heights[leading(2)], 0.3);
    ASSERT_LT(f.cap().heights[trailing(3)], 0.5 * f.cap().capacity(trailing(3)));
    for (int i = 0; i < 15; ++i) f.move(dx, 0.0);
    // The leading end runs bare, the trailing end fills up to what it can hold, and what it
    // cannot hold hangs over the edge.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(f.cap().heights[leading(k)], 0.0) << k;
    // (less the little the steady shedding took after the slosh)
    EXPECT_GT(f.cap().heights[trailing(3)], 0.95 * f.cap().capacity(trailing(3)));
    const double spill = dx > 0 ? f.cap().spill_left : f.cap().spill_right;
    const double other = dx > 0 ? f.cap().spill_right : f.cap().spill_left;
    EXPECT_GT(spill, 9.0);
    EXPECT_LE(spill, 18.0);
    EXPECT_EQ(other, 0.0);
  }
}

TEST(WindowSync, ShakingThrowsMostSnowAndKnocksBallsLoose) {
  SnowyWindow f;
  const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
  // Right, left, right at 600 px/s: the second sharp reversal is the shake.
  const double moves[] = {20, 20, 20, -20, -20, 20, 20};
  for (size_t i = 0; i < std::size(moves); ++i) {
    const double snow = snow_sum(f.cap());
    f.move(moves[i], 0.0);
    const bool last = i + 1 == std::size(moves);
    EXPECT_EQ(f.w.ball(ball).flying, last) << i;
    if (last) {
      EXPECT_LT(snow_sum(f.cap()), 0.5 * snow);
      EXPECT_TRUE(f.track().reversals.empty());
      EXPECT_TRUE(f.w.ball(ball).from_cap);
      // Thrown with 0.6 of the window's velocity, lifted by 60, plus up to 30 either way.
      EXPECT_NEAR(f.w.ball(ball).vx, 0.6 * f.track().velocity.x, 30.0);
      EXPECT_EQ(f.w.ball(ball).vy, -60.0);
    } else {
      EXPECT_GT(snow_sum(f.cap()), 0.6 * snow) << i;
    }
  }
}

TEST(WindowSync, JumpsMoveSnowWithoutSheddingAndHideTheCapBriefly) {
  struct Case {
    const char* name;
    double dx, dy, width, height;
    bool was_missing;
  };
  const Case cases[] = {
      {"moved more than 400", 420.0, 30.0, 800.0, 500.0, false},
      {"snapped with a new size", 40.0, -30.0, 700.0, 620.0, false},
      {"back after going missing", 25.0, 0.0, 800.0, 500.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnowyWindow f;
    const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
    const Vec2 ball_at{f.w.ball(ball).x, f.w.ball(ball).y};
    f.track().missing_hidden = c.was_missing;
    const std::vector<double> heights = f.cap().heights;
    f.s.width = c.width;
    f.s.height = c.height;
    f.move(c.dx, c.dy);
    EXPECT_EQ(f.cap().heights, heights);  // a new size waits for the next scan
    EXPECT_TRUE(f.w.particles.empty());
    EXPECT_EQ(f.cap().left, 100.0 + c.dx);
    EXPECT_EQ(f.track().jump_time, f.now);
    EXPECT_EQ(f.track().velocity, Vec2{});
    EXPECT_FALSE(f.w.ball(ball).flying);
    EXPECT_EQ(f.w.ball(ball).x, ball_at.x + c.dx);
    EXPECT_EQ(f.w.ball(ball).y, ball_at.y + c.dy);

    const double jumped = f.now;
    f.w.step(0.05, -500.0, -500.0, jumped + 0.1);
    EXPECT_TRUE(f.cap().hidden);
    f.w.step(0.05, -500.0, -500.0, jumped + 0.16);
    EXPECT_FALSE(f.cap().hidden);
  }
}

TEST(WindowSync, AShiftSharedByTwoWindowsIsAJump) {
  struct Case {
    const char* name;
    Vec2 first, second;
    bool jumps;
  };
  const Case cases[] = {
      {"same offset", {15.2, 7.0}, {14.8, 7.3}, true},
      {"different offsets", {15.0, 7.0}, {-15.0, 7.0}, false},
      {"only one moves", {15.0, 7.0}, {0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = sync_world();
    WindowSample a = window(kWin, 100.0, 100.0, 600.0, 400.0);
    WindowSample b = window(kOther, 800.0, 300.0, 500.0, 300.0);
    w.sync_windows(scan_of(5.0, {a, b}));
    a.x += c.first.x;
    a.y += c.first.y;
    b.x += c.second.x;
    b.y += c.second.y;
    w.sync_windows(scan_of(5.0 + kScanGap, {a, b}));
    EXPECT_EQ(w.tracks.at(kWin).jump_time == 5.0 + kScanGap, c.jumps);
    EXPECT_EQ(w.tracks.at(kWin).velocity.length() > 0.0, !c.jumps);
    if (c.second.x != 0.0) {
      EXPECT_EQ(w.tracks.at(kOther).jump_time == 5.0 + kScanGap, c.jumps);
    }
  }
}

// Some window lists report one window twice; it must not form a group with itself.
TEST(WindowSync, AHandleReportedTwiceIsNotAGroupMove) {
  World w = sync_world();
  WindowSample a = window(kWin, 100.0, 100.0, 600.0, 400.0);
  w.sync_windows(scan_of(5.0, {a}));
  a.x += 15.0;
  a.y += 7.0;
  w.sync_windows(scan_of(5.0 + kScanGap, {a, a}));
  EXPECT_EQ(w.tracks.at(kWin).jump_time, -10.0);
  EXPECT_GT(w.tracks.at(kWin).velocity.length(), 0.0);
}

// A sample with a number that is not finite is left out of the scan, so the window's
// velocity, cap and the ledges behind it stay sound.
TEST(WindowSync, ANonFiniteSampleIsSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, std::function<void(WindowSample&)>> damage[] = {
      {"x", [&](WindowSample& s) { s.x = nan; }},
      {"y", [&](WindowSample& s) { s.y = -inf; }},
      {"width", [&](WindowSample& s) { s.width = inf; }},
      {"height", [&](WindowSample& s) { s.height = nan; }},
      {"ledge", [&](WindowSample& s) { s.ledge_top = nan; }},
      {"corner", [&](WindowSample& s) { s.corner_radius = nan; }},
  };
  for (const auto& [what, spoil] : damage) {
    SCOPED_TRACE(what);
    SnowyWindow f;
    WindowSample behind = window(kOther, 50.0, 320.0, 900.0, 500.0);
    for (int i = 0; i < 3; ++i) f.move(4.0, 0.0);
    WindowSample bad = f.s;
    bad.x += 4.0;
    spoil(bad);
    f.w.sync_windows(scan_of(f.now + kScanGap, {bad, behind}));
    for (const auto& [a, b] : f.w.caps.at(kOther).spans) {
      EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
    }
    for (int i = 0; i < 3; ++i) f.move(4.0, 0.0, 2.0 * kScanGap);
    const WindowTrack& t = f.track();
    EXPECT_TRUE(std::isfinite(t.velocity.x) && std::isfinite(t.velocity.y));
    EXPECT_TRUE(std::isfinite(t.peak_speed));
    EXPECT_TRUE(std::isfinite(f.cap().left) && std::isfinite(f.cap().top));
    EXPECT_TRUE(std::isfinite(f.cap().corner_radius));
  }
}

TEST(WindowSync, ResizingKeepsTheColumnsUntilTheSizeSettles) {
  for (const bool left_edge : {false, true}) {
    SCOPED_TRACE(left_edge);
    SnowyWindow f;
    const std::vector<double> heights = f.cap().heights;
    for (int i = 0; i < 5; ++i) {
      f.s.width += 20.0;
      f.move(left_edge ? -20.0 : 0.0, 0.0);
      EXPECT_EQ(f.cap().heights, heights);
      EXPECT_EQ(f.cap().width, 800.0);
      EXPECT_EQ(f.cap().left, f.s.x);
      EXPECT_EQ(f.track().jump_time, f.now);
    }
    EXPECT_TRUE(f.w.particles.empty());
    f.move(0.0, 0.0);  // the size held for one scan
    EXPECT_EQ(f.cap().width, 900.0);
    EXPECT_EQ(f.cap().column_count(), 300u);
  }
}

TEST(WindowSync, MaximiseDropsTheSnowAndBlocksRestoreLeavesItEmpty) {
  SnowyWindow f;
  const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
  f.cap().changed = false;
  const WindowSample normal = f.s;
  f.s = window(kWin, 0.0, 0.0, 1920.0, 1040.0, /*eligible=*/false);
  f.now += kScanGap;
  f.w.sync_windows(scan_of(f.now, {f.s}));
  EXPECT_TRUE(f.cap().blocked);
  EXPECT_TRUE(f.cap().changed);
  EXPECT_FALSE(f.cap().has_visible_snow());
  ASSERT_FALSE(f.w.particles.empty());
  for (const Particle& p : f.w.particles) {
    // Dropped, not tossed.
    if (p.kind == ParticleKind::Clump) {
      EXPECT_GE(p.vy, 0.0);
    }
  }
  EXPECT_TRUE(f.w.ball(ball).flying);
  EXPECT_EQ(f.w.ball(ball).vy, -60.0);
  for (const Target& t : f.w.landing_targets()) EXPECT_NE(t.kind, Target::Kind::Cap);

  f.s = normal;
  f.now += 5.0;
  f.w.sync_windows(scan_of(f.now, {f.s}));
  EXPECT_FALSE(f.cap().blocked);
  EXPECT_FALSE(f.cap().has_visible_snow());
  EXPECT_EQ(f.w.landing_targets().front().id, kWin);
}

TEST(WindowSync, AbsentWindowsHideThenDropTheirSnowOnceTheCheckFindsThemGone) {
  struct Case {
    const char* name;
    std::optional<std::set<uint64_t>> alive;
    bool removed;
  };
  const Case cases[] = {
      {"closed", std::set<uint64_t>{}, true},
      {"minimised", std::set<uint64_t>{kOther}, true},
      {"no check made", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnowyWindow f;
    const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
    const double gone = f.now + 0.1;
    f.w.sync_windows(scan_of(gone, {}));
    EXPECT_TRUE(f.track().missing);
    EXPECT_FALSE(f.track().missing_hidden);
    f.w.sync_windows(scan_of(gone + 0.1, {}));
    EXPECT_TRUE(f.track().missing_hidden);
    f.w.sync_windows(scan_of(gone + 0.25, {}));
    EXPECT_TRUE(f.w.watch.empty());  // not examined within 0.3 s
    f.w.sync_windows(scan_of(gone + 0.4, {}));
    EXPECT_EQ(f.w.watch, std::set<uint64_t>{kWin});
    EXPECT_TRUE(f.w.particles.empty());

    DesktopScan check = scan_of(gone + 1.0, {});
    check.watched = f.w.watch;
    check.alive = c.alive;
    f.w.sync_windows(check);
    EXPECT_EQ(f.w.caps.contains(kWin), !c.removed);
    EXPECT_EQ(f.w.tracks.contains(kWin), !c.removed);
    EXPECT_EQ(f.w.particles.empty(), !c.removed);
    EXPECT_EQ(f.w.ball(ball).flying, c.removed);
    if (c.removed) {
      EXPECT_FALSE(f.w.ball(ball).cap);
      EXPECT_TRUE(f.w.watch.empty());
    }
  }
}

TEST(WindowSync, AWindowOnAnotherDesktopIsParkedAndDroppedSilentlyAfterFifteenMinutes) {
  SnowyWindow f;
  const uint32_t ball = ball_on_cap(f.w, kWin, 500.0);
  const std::vector<double> heights = f.cap().heights;
  const double away = f.now + 0.1;
  f.w.sync_windows(scan_of(away, {}));
  f.w.sync_windows(scan_of(away + 0.1, {}));
  f.w.sync_windows(scan_of(away + 0.5, {}));
  f.w.sync_windows(checked_scan(away + 1.0, {}, f.w.watch, {kWin}));
  EXPECT_TRUE(f.track().parked);
  EXPECT_TRUE(f.w.watch.empty());  // left alone for 30 s
  f.w.sync_windows(scan_of(away + 20.0, {}));
  EXPECT_TRUE(f.w.watch.empty());
  f.w.sync_windows(scan_of(away + 31.5, {}));
  EXPECT_EQ(f.w.watch, std::set<uint64_t>{kWin});

  // Coming back within 15 minutes: the snow is all there and shows again.
  {
    SnowyWindow back = f;
    back.now = away + 600.0;
    back.w.sync_windows(scan_of(back.now, {back.s}));
    EXPECT_FALSE(back.track().missing_hidden);
    EXPECT_FALSE(back.track().parked);
    EXPECT_EQ(back.cap().heights, heights);
    back.w.step(0.05, -500.0, -500.0, back.now);
    EXPECT_FALSE(back.cap().hidden);
    EXPECT_TRUE(back.w.particles.empty());
  }

  f.w.sync_windows(checked_scan(away + 900.5, {}, f.w.watch, {kWin}));
  EXPECT_TRUE(f.w.caps.contains(kWin));
  f.w.sync_windows(checked_scan(away + 901.5, {}, f.w.watch, {kWin}));
  EXPECT_FALSE(f.w.caps.contains(kWin));
  EXPECT_FALSE(f.w.tracks.contains(kWin));
  EXPECT_TRUE(f.w.particles.empty());  // silently: no snow falls
  EXPECT_FALSE(exists(f.w, ball));
}

TEST(WindowSync, WindowsInFrontHidePartsOfTheLedge) {
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    const char* name;
    WindowSample other;
    bool in_front;
    Spans spans;
  };
  // The back window's ledge runs from 100 to 900 at y 300.5; the band reaches 17 units up.
  const Case cases[] = {
      {"covered entirely", window(kOther, 50.0, 250.0, 1000.0, 600.0), true, {}},
      {"small window in the middle",
       window(kOther, 400.0, 200.0, 150.0, 300.0),
       true,
       {{100.0, 400.0}, {550.0, 900.0}}},
      {"just below the band", window(kOther, 400.0, 314.5, 300.0, 300.0), true, {{100.0, 900.0}}},
      {"just above the band", window(kOther, 400.0, 100.0, 300.0, 183.5), true, {{100.0, 900.0}}},
      {"leaves a sliver", window(kOther, 104.0, 200.0, 900.0, 300.0), true, {}},
      {"behind", window(kOther, 50.0, 250.0, 1000.0, 600.0), false, {{100.0, 900.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = sync_world();
    const WindowSample back = window(kWin, 100.0, 300.0, 800.0, 500.0);
    w.sync_windows(
        scan_of(1.0, c.in_front ? std::vector{c.other, back} : std::vector{back, c.other}));
    EXPECT_EQ(w.caps.at(kWin).spans, c.spans);
    EXPECT_EQ(w.caps.contains(kOther), c.other.big);
    const std::vector<Target> targets = w.landing_targets();
    const bool target = std::any_of(targets.begin(), targets.end(), [](const Target& t) {
      return t.kind == Target::Kind::Cap && t.id == kWin;
    });
    EXPECT_EQ(target, !c.spans.empty());
  }
}

TEST(WindowSync, SpansChangeMarksTheCapOnlyWhenTheyDiffer) {
  World w = sync_world();
  const WindowSample back = window(kWin, 100.0, 300.0, 800.0, 500.0);
  const WindowSample front = window(kOther, 400.0, 200.0, 150.0, 300.0);
  w.sync_windows(scan_of(1.0, {front, back}));
  Surface& cap = w.caps.at(kWin);
  cap.changed = false;
  const uint64_t count = cap.change_count;
  w.sync_windows(scan_of(1.1, {front, back}));
  EXPECT_FALSE(cap.changed);
  EXPECT_EQ(cap.change_count, count);
  w.sync_windows(scan_of(1.2, {back}));
  EXPECT_TRUE(cap.changed);
  EXPECT_EQ(cap.spans, (std::vector<std::pair<double, double>>{{100.0, 900.0}}));
}

TEST(WindowSync, OnlyWindowsSeenInTheFirstThreeSecondsStartWithSnow) {
  struct Case {
    const char* name;
    double clock;
    bool eligible, window_snow, snowing;
    bool prefilled;
  };
  const Case cases[] = {
      {"at start-up", 0.0, true, true, true, true},
      {"just before 3 s", 2.99, true, true, true, true},
      {"at 3 s", 3.0, true, true, true, false},
      {"not eligible", 0.0, false, true, true, false},
      {"window snow off", 0.0, true, false, true, false},
      {"not snowing", 0.0, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.windowSnow = c.window_snow;
    s.snowing = c.snowing;
    World w = sync_world(s);
    w.clock = c.clock;
    w.sync_windows(scan_of(1.0, {window(kWin, 100.0, 300.0, 800.0, 500.0, c.eligible)}));
    const Surface& cap = w.caps.at(kWin);
    EXPECT_EQ(snow_sum(cap) > 0.0, c.prefilled);
    if (c.prefilled) {
      EXPECT_LE(*std::max_element(cap.heights.begin(), cap.heights.end()), 0.5 * 15.0 * 1.3);
    }
    EXPECT_EQ(cap.blocked, !c.eligible);
    EXPECT_EQ(w.tracks.at(kWin).jump_time, -10.0);
    EXPECT_EQ(w.window_order, std::vector<uint64_t>{kWin});
  }
}

TEST(WindowSync, RemoveCapDropsOrDeletesTheBallsOnTheWindow) {
  for (const Drop drop : {Drop::Yes, Drop::No}) {
    SCOPED_TRACE(drop == Drop::Yes);
    SnowyWindow f;
    // A two-ball stack resting on the window, a held ball over it, and one flying towards it.
    const uint32_t base = ball_on_cap(f.w, kWin, 300.0, 10.0);
    const uint32_t head = f.w.new_ball(300.0, 0.0, 7.0, 0);
    f.w.ball(base).above = head;
    f.w.ball(head).below = base;
    f.w.restack(base);
    const uint32_t held = ball_on_cap(f.w, kWin, 600.0);
    f.w.ball(held).held = true;
    f.w.drag = held;
    const uint32_t flying = ball_on_cap(f.w, kWin, 700.0);
    f.w.ball(flying).flying = true;

    f.w.remove_cap(kWin, drop);
    EXPECT_FALSE(f.w.caps.contains(kWin));
    EXPECT_FALSE(f.w.tracks.contains(kWin));
    for (const Ball& b : f.w.balls) EXPECT_FALSE(b.cap);
    if (drop == Drop::Yes) {
      EXPECT_FALSE(f.w.particles.empty());
      for (uint32_t id : {base, head, held, flying}) EXPECT_TRUE(f.w.ball(id).flying) << id;
      EXPECT_FALSE(f.w.ball(base).above);
      EXPECT_FALSE(f.w.ball(held).held);
      EXPECT_FALSE(f.w.drag);
    } else {
      EXPECT_TRUE(f.w.particles.empty());
      EXPECT_FALSE(exists(f.w, base));
      EXPECT_FALSE(exists(f.w, head));
      EXPECT_TRUE(f.w.ball(held).held);
      EXPECT_EQ(f.w.drag, held);
      EXPECT_TRUE(exists(f.w, flying));
    }
  }
}

// --- Docks ---

DockSpec dock_spec(double x, double width, bool taskbar = true) {
  return DockSpec{x, 1040.0, width, 0.0, taskbar};
}

TEST(Docks, AnEmptyLayoutChangesNothing) {
  World w = sync_world();
  const DockSpec one[] = {dock_spec(0.0, 1920.0)};
  w.set_docks(one);
  const World before = w;
  w.set_docks({});
  EXPECT_EQ(w, before);
}

TEST(Docks, ASecondMonitorComesWithItsSavedDriftAndGoesWithItsSnowman) {
  World w = sync_world();
  w.clock = 20.0;
  w.pending_drifts = {{4.0, 4.0}, {2.0, 8.0, 2.0}};
  const DockSpec one[] = {dock_spec(0.0, 1920.0)};
  w.set_docks(one);
  ASSERT_EQ(w.docks.size(), 1u);
  EXPECT_EQ(w.docks[0].id, ~uint64_t{0});
  EXPECT_EQ(w.docks[0].heights[300], 4.0);
  EXPECT_EQ(w.docks[0].max_depth, 22.0);
  w.docks[0].heights[300] = 6.5;

  // Plugged in: dock 1 restores the second stored list; dock 0 keeps its snow as it moves.
  const DockSpec two[] = {dock_spec(0.0, 1920.0, false), dock_spec(1920.0, 1280.0)};
  w.set_docks(two);
  ASSERT_EQ(w.docks.size(), 2u);
  EXPECT_EQ(w.docks[0].heights[300], 6.5);
  EXPECT_FALSE(w.docks[0].has_taskbar);
  EXPECT_EQ(w.docks[1].id, ~uint64_t{1});
  const Surface& second = w.docks[1];
  const size_t middle = second.column_count() / 2;
  EXPECT_NEAR(second.heights[middle], 8.0, 0.05);
  EXPECT_EQ(second.displayed[middle], 0.0);  // grows in visibly
  EXPECT_EQ(second.spans, (std::vector<std::pair<double, double>>{{1920.0, 3200.0}}));

  // A snowman and the plow on it.
  const uint32_t base = w.new_ball(2500.0, 1000.0, 15.0, 1);
  const uint32_t middle_ball = w.new_ball(2500.0, 0.0, 11.0, 1);
  w.ball(base).above = middle_ball;
  w.ball(middle_ball).below = base;
  w.restack(base);
  const uint32_t elsewhere = w.new_ball(500.0, 1000.0, 8.0, 0);
  Plow run;
  run.dock = 1;
  w.plow = run;

  // Unplugged: dock 1 goes with its snowman and the plow run.
  w.set_docks(one);
  ASSERT_EQ(w.docks.size(), 1u);
  EXPECT_FALSE(exists(w, base));
  EXPECT_FALSE(exists(w, middle_ball));
  EXPECT_TRUE(exists(w, elsewhere));
  EXPECT_FALSE(w.plow);
  EXPECT_EQ(w.plow_trips, 0u);

  // Plugged in again later: the start-up drift is not brought back.
  w.set_docks(two);
  EXPECT_EQ(snow_sum(w.docks[1]), 0.0);
}

TEST(Docks, NewDocksStartWithSnowOnlyAtStartUp) {
  struct Case {
    const char* name;
    double clock;
    bool snowing, dock_snow, prefilled;
  };
  const Case cases[] = {
      {"at start-up", 1.0, true, true, true},
      {"later", 3.0, true, true, false},
      {"not snowing", 1.0, false, true, false},
      {"dock snow off", 1.0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.snowing = c.snowing;
    s.dockSnow = c.dock_snow;
    World w = sync_world(s);
    w.clock = c.clock;
    const DockSpec one[] = {dock_spec(0.0, 1920.0)};
    w.set_docks(one);
    EXPECT_EQ(snow_sum(w.docks[0]) > 0.0, c.prefilled);
  }
}

TEST(Docks, APlowRunEndsWhenItsTaskbarGoes) {
  World w = sync_world();
  const DockSpec two[] = {dock_spec(0.0, 1920.0), dock_spec(1920.0, 1280.0)};
  w.set_docks(two);
  Plow run;
  run.dock = 0;
  w.plow = run;
  const DockSpec other_taskbar_gone[] = {dock_spec(0.0, 1920.0), dock_spec(1920.0, 1280.0, false)};
  w.set_docks(other_taskbar_gone);
  EXPECT_TRUE(w.plow);
  const DockSpec own_taskbar_gone[] = {dock_spec(0.0, 1920.0, false), dock_spec(1920.0, 1280.0)};
  w.set_docks(own_taskbar_gone);
  EXPECT_FALSE(w.plow);
  EXPECT_EQ(w.plow_trips, 0u);
}

}  // namespace
}  // namespace glim
