/*
 * Exercises the plow run that World drives: start_plow picks a taskbar dock and an end, then each
 * step moves the run through Lowering, Plowing, Dumping and Raising until w.plow is empty and
 * plow_trips counts it. The helpers build a world with its own automatic runs and snowballs off
 * and add docks through the shared fixture. A test can also place a run straight into Plowing to
 * skip the drop-in. Steps keep the pointer at (-500, -500), away from every dock used here, and
 * pass a time one frame past w.clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/world.hpp"
#include "core_world_fixtures.hpp"

namespace glim {
namespace {

using fixtures::Taskbar;

// Every step here advances 1/30 s, and positions are checked against it: a run at 300 moving right
// reaches 300 + 85/30 = 302.83 after one step.
constexpr double kFrame = 1.0 / 30.0;

// Snow on, but no regions, so nothing falls and nothing melts; no gusts, no automatic runs.
World plow_world(uint64_t seed = 7) {
  Settings s;
  s.plow = false;
  s.snowballs = false;
  World w(s, seed);
  w.next_gust = 1e9;
  return w;
}

// A taskbar dock with snow 10 deep unless given.
Surface& add_dock(World& w, double left, double top, double width, double depth = 10.0,
                  Taskbar taskbar = Taskbar::Yes) {
  return fixtures::add_snowy_dock(w, left, top, width, depth, taskbar);
}

// Counts only clumps; the plow tests use it to see how many a dump or a shake has thrown.
size_t clumps(const World& w) {
  return static_cast<size_t>(std::count_if(w.particles.begin(), w.particles.end(),
                                           [](auto& p) { return p.kind == ParticleKind::Clump; }));
}

// A run already down on the snow at x.
void plowing_at(World& w, double x, double dir, size_t dock = 0) {
  // Built with lift 0 and state Plowing, so the run skips Lowering. Load, timer and started keep
  // Plow's defaults, which makes the next step the run's first scrape.
  Plow p;
  p.x = x;
  p.dir = dir;
  p.dock = dock;
  p.lift = 0.0;
  p.state = PlowState::Plowing;
  w.plow = p;
}

// Steps until the run is gone (or a minute passed).
void finish_run(World& w) {
  // 1800 steps of 1/30 s make the minute; the loop stops as soon as the world clears w.plow.
  for (int i = 0; i < 1800 && w.plow; ++i) w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
}

TEST(Plow, StartDoesNothingWhenItCannot) {
  struct Case {
    const char* name;
    bool running;
    bool dock_snow;
    bool taskbar;
    bool hidden;
    double width;  // margin 24 each end: 2 * 24 + 80 = 128 is too narrow
  };
  // Each row breaks one condition start_plow needs and keeps the others as in the runs that do
  // start.
  const Case cases[] = {
      {"run in progress", true, true, true, false, 600.0},
      {"dock snow off", false, false, true, false, 600.0},
      {"no taskbar", false, true, false, false, 600.0},
      {"taskbar hidden", false, true, true, true, 600.0},
      {"too narrow", false, true, true, false, 128.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = plow_world();
    w.config.dockSnow = c.dock_snow;
    add_dock(w, 0.0, 1000.0, c.width, 10.0, c.taskbar ? Taskbar::Yes : Taskbar::No).hidden =
        c.hidden;
    if (c.running) plowing_at(w, 300.0, 1.0);
    // A full copy of the world, so both the run (if any) and the generator can be compared after
    // the call.
    const World before = w;
    w.start_plow();
    EXPECT_EQ(w.plow, before.plow);
    EXPECT_EQ(w.rng, before.rng);  // no number drawn
  }
}

// Dock 2 is the deepest but has no taskbar, so of the two taskbar docks the snowier one, dock 1,
// must be chosen for each of six seeds.
TEST(Plow, StartsOnTheSnowiestTaskbarAtTheEndItLeaves) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    World w = plow_world(seed);
    add_dock(w, 0.0, 1000.0, 1920.0, 2.0);
    add_dock(w, 1920.0, 1000.0, 1200.0, 4.0).corner_radius = 10.0;  // more snow in all
    add_dock(w, 3120.0, 1000.0, 3000.0, 9.0, Taskbar::No);          // no taskbar
    // The run's direction matches the first sign() drawn from a copy of the generator, so
    // direction is the first number start_plow draws.
    Rng expect_rng = w.rng;
    const double dir = expect_rng.sign();
    w.start_plow();
    ASSERT_TRUE(w.plow);
    const Plow& p = *w.plow;
    EXPECT_EQ(p.dock, 1u);
    EXPECT_EQ(p.dir, dir);
    // The margin at each end is 0.6 of the corner radius plus 24: 0.6 * 10 + 24 = 30, so the run
    // starts at 1950 going right or 3090 going left.
    const double m = 0.6 * 10.0 + 24.0;
    EXPECT_DOUBLE_EQ(p.x, dir > 0 ? 1920.0 + m : 1920.0 + 1200.0 - m);
    // A new run starts at lift 1 in Lowering, with an empty load and no scrape yet.
    EXPECT_EQ(p.state, PlowState::Lowering);
    EXPECT_EQ(p.lift, 1.0);
    EXPECT_EQ(p.load, 0.0);
    EXPECT_FALSE(p.started);
  }
}

// Two docks with the same snow tie, and the tie goes to the higher index.
TEST(Plow, EqualSnowGoesToTheLaterDock) {
  World w = plow_world();
  add_dock(w, 0.0, 1000.0, 900.0, 3.0);
  add_dock(w, 900.0, 1000.0, 900.0, 3.0);
  w.start_plow();
  ASSERT_TRUE(w.plow);
  EXPECT_EQ(w.plow->dock, 1u);
}

TEST(Plow, DropsInWithAnOvershootThenPlows) {
  World w = plow_world();
  add_dock(w, 0.0, 1000.0, 900.0);
  w.start_plow();
  double lowest = 1.0;
  double t = 0.0;
  // Steps only while Lowering; lowest tracks how far the lift dips.
  while (w.plow->state == PlowState::Lowering) {
    w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
    t += kFrame;
    lowest = std::min(lowest, w.plow->lift);
  }
  // The lift must pass below zero before it settles at exactly 0, and the drop takes about 0.55 s,
  // within one frame.
  EXPECT_LT(lowest, 0.0);
  EXPECT_NEAR(t, 0.55, kFrame);
  EXPECT_EQ(w.plow->lift, 0.0);
}

TEST(Plow, FirstScrapeClearsUnderTheBodyLaterOnlyTheBladeBand) {
  World w = plow_world();
  Surface& d = add_dock(w, 0.0, 1000.0, 900.0);
  plowing_at(w, 300.0, 1.0);
  w.step(kFrame, -500.0, -500.0, kFrame);
  const double x1 = w.plow->x;
  EXPECT_DOUBLE_EQ(x1, 300.0 + kFrame * 85.0);
  EXPECT_TRUE(w.plow->started);
  // Cleared (or left with a residue) from 24 behind the centre to 27 ahead of it.
  for (size_t i = 0; i < d.column_count(); ++i) {
    const double c = d.column_center(i);
    const int64_t col = d.column_at(c);
    // Columns from 24 behind to 27 ahead must be scraped, and columns more than 30 behind or 33
    // ahead must keep most of their 10 units. Columns in between straddle the band's edges and are
    // not checked.
    if (col >= d.column_at(x1 - 24.0) && col <= d.column_at(x1 + 27.0)) {
      EXPECT_LE(d.heights[i], 0.8) << i;
      EXPECT_LE(d.displayed[i], d.heights[i] + 0.5) << i;
    } else if (c < x1 - 30.0 || c > x1 + 33.0) {
      EXPECT_GT(d.heights[i], 5.0) << i;
    }
  }
  // The second scrape takes only what the blade swept; snow behind the first band stays.
  const double before_behind = d.heights[static_cast<size_t>(d.column_at(x1 - 40.0))];
  w.step(kFrame, -500.0, -500.0, 2 * kFrame);
  EXPECT_GT(d.heights[static_cast<size_t>(d.column_at(x1 - 40.0))], 5.0);
  EXPECT_NEAR(d.heights[static_cast<size_t>(d.column_at(x1 - 40.0))], before_behind, 1.0);
  // The blade's front at the new position is cleared by the second scrape.
  EXPECT_LE(d.heights[static_cast<size_t>(d.column_at(w.plow->x + 26.0))], 0.8);
}

// A long, 6-deep dock with seed 11 gives enough scraped columns to measure the share of residues.
TEST(Plow, AboutOneColumnInTenKeepsAThinResidue) {
  World w = plow_world(11);
  Surface& d = add_dock(w, 0.0, 1000.0, 3000.0, 6.0);
  plowing_at(w, 100.0, 1.0);
  std::set<size_t> scraped;
  size_t residues = 0;
  while (w.plow && w.plow->state == PlowState::Plowing) {
    // The blade front before the step; the columns from here to the front after it are the ones
    // this step swept.
    const double blade_from = w.plow->x + 27.0;
    w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
    const int64_t from = d.column_at(blade_from);
    const int64_t to = d.column_at(w.plow->x + 27.0);
    // Indexes are kept between 0 and 999.
    for (int64_t c = std::max<int64_t>(from, 0); c <= to && c < 1000; ++c) {
      const double h = d.heights[static_cast<size_t>(c)];
      // Freshly scraped: bare, or a residue of 0.45 to 0.8.
      EXPECT_TRUE(h == 0.0 || (h >= 0.45 && h <= 0.8)) << c << " " << h;
      // The start column is left out of the tally because the previous step may already have swept
      // it. The set counts each column once.
      if (c > from && scraped.insert(static_cast<size_t>(c)).second && h > 0.0) ++residues;
    }
  }
  // A share between 5% and 16% is the "about one in ten" of the test's name.
  ASSERT_GT(scraped.size(), 800u);
  const double share = static_cast<double>(residues) / static_cast<double>(scraped.size());
  EXPECT_GT(share, 0.05);
  EXPECT_LT(share, 0.16);
}

TEST(Plow, LeavesTheSnowUnderRestingSnowballs) {
  World w = plow_world();
  w.config.snowballs = true;
  Surface& d = add_dock(w, 0.0, 1000.0, 900.0, 8.0);
  const double bx = 450.0;
  // The radius-10 ball's centre is one radius above the snow top at 450, moved down by 1 so it
  // sits in the snow.
  const uint32_t id = w.new_ball(bx, d.snow_top(bx).y - 10.0 + 1.0, 10.0, 0);
  plowing_at(w, 100.0, 1.0);
  while (w.plow && w.plow->state == PlowState::Plowing) {
    w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
  }
  // Columns whose centres lie under the ball kept their snow (the bare sides erode it a little
  // since); the ball is still held up.
  EXPECT_GT(d.heights[static_cast<size_t>(d.column_at(bx))], 5.0);
  double under = 0.0;
  // Sum over the columns within the ball's radius; more than 30 means snow still lies under it.
  for (int64_t c = d.column_at(bx - 10.0); c <= d.column_at(bx + 10.0); ++c) {
    under += d.heights[static_cast<size_t>(c)];
  }
  EXPECT_GT(under, 30.0);
  // Forty units past the ball, the run did clear.
  EXPECT_LE(d.heights[static_cast<size_t>(d.column_at(bx + 40.0))], 0.8);
  EXPECT_TRUE(w.is_supported(w.ball(id)));
  EXPECT_FALSE(w.ball(id).flying);
}

// For each direction the run starts one unit short of the far end's 30-unit margin on a dock
// spanning 100 to 700.
TEST(Plow, ArrivesAtTheFarMarginAndSetsTheDumpPoint) {
  for (double dir : {1.0, -1.0}) {
    SCOPED_TRACE(dir);
    World w = plow_world();
    Surface& d = add_dock(w, 100.0, 1000.0, 600.0);
    d.corner_radius = 10.0;
    const double m = 0.6 * 10.0 + 24.0;
    plowing_at(w, dir > 0 ? 100.0 + 600.0 - m - 1.0 : 100.0 + m + 1.0, dir);
    // A step of 85/30 would carry the run past the margin. It must instead stop exactly at 670 or
    // 130 and switch to Dumping, with dump_x 5 in from the dock edge and the timer restarted.
    w.step(kFrame, -500.0, -500.0, kFrame);
    ASSERT_TRUE(w.plow);
    EXPECT_EQ(w.plow->state, PlowState::Dumping);
    EXPECT_EQ(w.plow->x, dir > 0 ? 700.0 - m : 100.0 + m);
    EXPECT_EQ(w.plow->dump_x, dir > 0 ? 700.0 - 5.0 : 105.0);
    EXPECT_EQ(w.plow->timer, 0.0);
  }
}

TEST(Plow, LoadCountsTheWholeHeightOfEveryScrapedColumn) {
  World w = plow_world();
  add_dock(w, 0.0, 1000.0, 900.0, 4.0);
  plowing_at(w, 300.0, 1.0);
  // Already started, so this step is a later scrape that takes only the blade's sweep.
  w.plow->started = true;
  w.plow->load = 0.5;
  // The blade sweeps from 327 to 329.8: column 109 alone, 4 deep, residue or not.
  w.step(kFrame, -500.0, -500.0, kFrame);
  // One 4-deep column adds 4/60, so a full load is 60 units of scraped height, counted whole even
  // where a residue stays.
  EXPECT_EQ(w.plow->load, 0.5 + 4.0 / 60.0);
  EXPECT_LE(w.docks[0].heights[109], 0.8);
  EXPECT_EQ(w.docks[0].heights[108], 4.0);
  EXPECT_EQ(w.docks[0].heights[110], 4.0);
  // 0.99 + 4/60 would pass 1, and the load must stop at 1.0.
  w.plow->load = 0.99;
  w.step(kFrame, -500.0, -500.0, 2 * kFrame);
  EXPECT_EQ(w.plow->load, 1.0);
}

TEST(Plow, DumpThrowsClumpsByLoadThatCarryNoSnow) {
  struct Case {
    double load;
    size_t clumps;
  };
  // The counts fit floor(load * 10) with at least two: 0.35 gives 3 and 0.06 gives 2. A load of
  // 0.05 throws nothing and is kept.
  const Case cases[] = {{1.0, 10}, {0.95, 9}, {0.35, 3}, {0.25, 2}, {0.06, 2}, {0.05, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    World w = plow_world();
    add_dock(w, 0.0, 1000.0, 900.0);
    // Run at 870 heading right, already Dumping toward dump_x 896.
    plowing_at(w, 870.0, 1.0);
    w.plow->state = PlowState::Dumping;
    w.plow->dump_x = 896.0;
    w.plow->load = c.load;
    w.step(kFrame, -500.0, -500.0, kFrame);
    EXPECT_EQ(clumps(w), c.clumps);
    EXPECT_EQ(w.plow->load, c.load > 0.05 ? 0.0 : c.load);
    for (const Particle& p : w.particles) {
      // Clumps hold no snow, have source -1 (all bits set) and a grace of 1. They appear within 4
      // of dump_x, moving right at 60 or more with a negative vy.
      EXPECT_EQ(p.amount, 0.0);
      EXPECT_EQ(p.source, static_cast<int64_t>(~uint64_t{0}));
      EXPECT_EQ(p.grace, 1.0);
      EXPECT_GE(p.x, 892.0);
      EXPECT_LE(p.x, 900.0);
      EXPECT_GE(p.vx, 60.0);
      EXPECT_LT(p.vy, 0.0);
    }
    // Thrown once only.
    w.step(kFrame, -500.0, -500.0, 2 * kFrame);
    // The second step adds none; the count may only fall as clumps leave.
    EXPECT_LE(clumps(w), c.clumps);
  }
}

// A whole run started by start_plow on a 9-deep dock, stepped until it ends.
TEST(Plow, AFullRunClearsTheDockAndCountsOneTrip) {
  World w = plow_world(3);
  Surface& d = add_dock(w, 0.0, 1000.0, 1200.0, 9.0);
  w.start_plow();
  size_t most_clumps = 0;
  while (w.plow) {
    // The trip is counted only once the run has ended, never while it is under way.
    EXPECT_EQ(w.plow_trips, 0u);
    w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
    most_clumps = std::max(most_clumps, clumps(w));
  }
  EXPECT_EQ(w.plow_trips, 1u);
  EXPECT_EQ(most_clumps, 10u);  // far more than 60 units scraped: a full load
  // Apart from the margins at both ends, the snow is gone or thin.
  double left = 0.0;
  for (size_t i = 0; i < d.column_count(); ++i) {
    // Columns centred within 60 of either end are left out as the margins. The limit is a tenth of
    // 9 deep over 360 columns.
    if (d.column_center(i) > 60.0 && d.column_center(i) < 1140.0) left += d.heights[i];
  }
  EXPECT_LT(left, 0.1 * 9.0 * 360.0);
}

TEST(Plow, RunsCutShortAreNotCounted) {
  // The dock index became invalid.
  World w = plow_world();
  add_dock(w, 0.0, 1000.0, 900.0);
  plowing_at(w, 300.0, 1.0);
  // Clearing docks leaves the run's dock index out of range, and the next step must drop the run
  // without counting a trip.
  w.docks.clear();
  w.step(kFrame, -500.0, -500.0, kFrame);
  EXPECT_FALSE(w.plow);
  EXPECT_EQ(w.plow_trips, 0u);
}

TEST(Plow, AHiddenDockFreezesTheRun) {
  World w = plow_world();
  Surface& d = add_dock(w, 0.0, 1000.0, 900.0);
  w.start_plow();
  w.step(kFrame, -500.0, -500.0, kFrame);
  // Hidden after one step of the drop-in.
  d.hidden = true;
  const Plow frozen = *w.plow;
  // Two seconds of steps must leave every field of the run unchanged; once the dock shows again,
  // one step must move its timer on.
  for (int i = 0; i < 60; ++i) w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
  EXPECT_EQ(*w.plow, frozen);
  d.hidden = false;
  w.step(kFrame, -500.0, -500.0, w.clock + kFrame);
  EXPECT_GT(w.plow->timer, frozen.timer);
}

TEST(Plow, ShakeEmptiesTheLoadAndSendsThePlowAway) {
  World w = plow_world();
  add_dock(w, 0.0, 1000.0, 900.0);
  plowing_at(w, 300.0, 1.0);
  w.plow->load = 0.7;
  // A shake mid-run empties the load, switches to Raising and restarts the timer.
  w.shake();
  EXPECT_EQ(w.plow->load, 0.0);
  EXPECT_EQ(w.plow->state, PlowState::Raising);
  EXPECT_EQ(w.plow->timer, 0.0);
  const size_t thrown = clumps(w);
  // Unlike a run that lost its dock, this ending still counts a trip.
  finish_run(w);
  EXPECT_LE(clumps(w), thrown);  // no dump on the way out
  EXPECT_EQ(w.plow_trips, 1u);
}

TEST(Plow, AutomaticRunsAreCheckedFromTimeFiftyOnSnowyTaskbars) {
  struct Case {
    const char* name;
    bool plow_setting;
    double depth;
    bool starts;
  };
  const Case cases[] = {
      {"snowy taskbar", true, 6.0, true},
      {"thin snow", true, 5.0, false},
      {"plow off", false, 9.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = plow_world();
    w.config.plow = c.plow_setting;
    add_dock(w, 0.0, 1000.0, 900.0, 0.0, Taskbar::No);  // a bare screen edge is never plowed
    Surface& d = add_dock(w, 900.0, 1000.0, 900.0, 0.0);
    // Dock 0 is 9 deep everywhere, deeper than any case, so it would start a run if a dock without
    // a taskbar counted.
    w.docks[0].heights.assign(w.docks[0].column_count(), 9.0);
    // Flat snow of the given depth at the ends too, so the mean is exactly it.
    for (double& h : d.heights) h = c.depth;
    // 49.99 + 0.005 = 49.995 is before the first check at 50, so nothing may happen and the check
    // time must stay 50. The next step of 0.01 reaches 50.005 and runs the check.
    w.clock = 49.99;
    w.step(0.005, -500.0, -500.0, 50.0);  // clock 49.995: too early
    EXPECT_FALSE(w.plow);
    EXPECT_EQ(w.next_plow_check, 50.0);
    w.step(0.01, -500.0, -500.0, 50.01);
    // A mean of 6 starts a run and 5 does not; with the setting off, even 9 starts nothing.
    EXPECT_EQ(w.plow.has_value(), c.starts);
    // With the setting on, the check is rescheduled 70 to 150 s ahead whether or not a run
    // started. With it off, the check time is left at 50.
    if (c.plow_setting) {
      EXPECT_GE(w.next_plow_check, w.clock + 70.0);
      EXPECT_LT(w.next_plow_check, w.clock + 150.0);
    } else {
      EXPECT_EQ(w.next_plow_check, 50.0);
    }
  }
}

}  // namespace
}  // namespace glim
