// The plow run along a taskbar dock: it drops in, scrapes the snow off in front of its blade,
// throws the load away at the far end and leaves. Runs start by themselves every so often, or
// at once from the panel.
#include <algorithm>
#include <cmath>

#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kSpeed = 85.0;
// The blade sits this far ahead of the plow's centre.
constexpr double kBladeReach = 27.0;
// The first scrape also clears this far behind the centre, under the plow's body.
constexpr double kBodyBehind = 24.0;
// A dock must be wider than twice the end margin plus this to take a plow.
constexpr double kMinTravel = 80.0;

constexpr double kLowerTime = 0.55;
constexpr double kDumpTime = 0.35;
constexpr double kRaiseTime = 0.45;
// The drop-in eases out with a slight overshoot below the snow before it settles.
constexpr double kOvershootCubic = 2.70158;
constexpr double kOvershootSquare = 1.70158;

// About one scraped column in this many keeps a thin residue.
constexpr uint64_t kResidueOdds = 10;
constexpr double kResidueMin = 0.45;
constexpr double kResidueSpan = 0.35;
// The drawn snow drops at once to at most this much above what the blade left.
constexpr double kShownAboveScraped = 0.5;
// This much scraped snow makes a full load.
constexpr double kFullLoadSnow = 60.0;

// Loads of this much or less are not worth a throw.
constexpr double kMinDumpLoad = 0.05;
constexpr size_t kMinDumpClumps = 2;
constexpr size_t kMaxDumpClumps = 10;
constexpr double kDumpGrace = 1.0;
// Dump clump sizes run between these; the span is taken from the two ends.
constexpr double kDumpSizeMin = 2.2;
constexpr double kDumpSizeMax = 3.8;

// Automatic runs: the first check, the gap to the next one, and how deep a taskbar's snow
// must be on average to be worth it.
constexpr double kCheckGapMin = 70.0;
constexpr double kCheckGapRange = 80.0;
constexpr double kAutoMeanDepth = 5.0;

// How far from each end of the dock the plow turns back.
double end_margin(const Surface& dock) { return 0.6 * dock.corner_radius + 24.0; }

bool plowable(const Surface& dock) { return dock.has_taskbar && !dock.hidden; }

double height_sum(const Surface& dock) {
  double sum = 0.0;
  for (double h : dock.heights) sum += h;
  return sum;
}

// advance_plow without a run: starts one when an automatic run is due.
void check_auto_plow(World& w) {
  if (!w.config.plow || !w.config.dockSnow || !(w.clock > w.next_plow_check)) return;
  w.next_plow_check = w.clock + kCheckGapMin + kCheckGapRange * w.rng.unit();
  for (const Surface& dock : w.docks) {
    if (!plowable(dock)) continue;
    if (height_sum(dock) / static_cast<double>(dock.column_count()) > kAutoMeanDepth) {
      w.start_plow();
      return;
    }
  }
}

// Clears the plow's dock between a and b, except under resting snowballs (whose footprints
// are gathered into the reused list), into the load.
void scrape_plow_dock(World& w, double a, double b,
                      std::vector<std::pair<double, double>>& footprints) {
  Plow& p = *w.plow;
  Surface& dock = w.docks[p.dock];
  double lo = std::min(a, b);
  double hi = std::max(a, b);
  if (!p.started) {
    p.started = true;
    if (p.dir > 0.0) {
      lo = p.x - kBodyBehind;
    } else {
      hi = p.x + kBodyBehind;
    }
  }
  if (!(hi > dock.left && lo < dock.left + dock.width)) return;

  w.ball_footprints_into(p.dock, footprints);
  auto under_a_ball = [&footprints](double x) {
    for (const auto& [from, to] : footprints) {
      if (from <= x && x <= to) return true;
    }
    return false;
  };
  const int64_t last = static_cast<int64_t>(dock.column_count()) - 1;
  const size_t first_col = static_cast<size_t>(std::clamp<int64_t>(dock.column_at(lo), 0, last));
  const size_t last_col = static_cast<size_t>(std::clamp<int64_t>(dock.column_at(hi), 0, last));
  double sum = 0.0;
  for (size_t i = first_col; i <= last_col; ++i) {
    const double v = dock.heights[i];
    if (!(v > 0.0) || under_a_ball(dock.column_center(i))) continue;
    double left_behind = 0.0;
    if (w.rng.below(kResidueOdds) == 0) left_behind = kResidueMin + kResidueSpan * w.rng.unit();
    dock.heights[i] = left_behind;
    dock.displayed[i] = std::min(dock.displayed[i], left_behind + kShownAboveScraped);
    sum += v;
  }
  if (sum > 0.0) {
    dock.mark_changed();
    p.load = std::min(p.load + sum / kFullLoadSnow, 1.0);
  }
}

// One frame of driving; the run is on a valid dock.
void drive_plow(World& w, double dt, std::vector<std::pair<double, double>>& footprints) {
  Plow& p = *w.plow;
  const Surface& dock = w.docks[p.dock];
  const double m = end_margin(dock);
  const double left_end = dock.left + m;
  const double right_end = dock.left + dock.width - m;

  const double next = p.x + dt * p.dir * kSpeed;
  const double blade_from = p.x + kBladeReach * p.dir;
  bool arrived = false;
  if (p.dir > 0.0) {
    if (next >= right_end) {
      p.x = right_end;
      arrived = true;
    } else {
      p.x = next;
    }
  } else {
    p.x = next;
    if (next <= left_end) {
      p.x = left_end;
      arrived = true;
    }
  }
  scrape_plow_dock(w, blade_from, p.x + kBladeReach * p.dir, footprints);
  if (arrived) {
    p.state = PlowState::Dumping;
    p.timer = 0.0;
    p.dump_x = p.dir > 0.0 ? dock.left + dock.width - 0.5 * dock.corner_radius
                           : dock.left + 0.5 * dock.corner_radius;
  }
}

// Throws the load off the far end as clumps that carry no snow.
void dump_plow_load(World& w) {
  Plow& p = *w.plow;
  const Surface& dock = w.docks[p.dock];
  const size_t k = static_cast<size_t>(std::floor(p.load * 10.0));
  const size_t n = k < 3 ? kMinDumpClumps : std::min(k, kMaxDumpClumps);
  const double dump_x = p.dump_x;
  const double top = dock.top;
  const double dir = p.dir;
  const int64_t source = static_cast<int64_t>(dock.id);
  for (size_t i = 0; i < n; ++i) {
    const double q1 = w.rng.unit();
    const double q2 = w.rng.unit();
    const double q3 = w.rng.unit();
    const double q4 = w.rng.unit();
    const double q5 = w.rng.unit();
    // The thrown snow carries nothing: what the plow cleared leaves the world.
    w.add_clump(dump_x + (8.0 * q1 - 4.0), top - (8.0 * q2 + 2.0), dir * (60.0 + 90.0 * q3),
                -(10.0 + 60.0 * q4), kDumpSizeMin + (kDumpSizeMax - kDumpSizeMin) * q5, 0.0, source,
                kDumpGrace);
  }
  p.load = 0.0;
}

}  // namespace

void World::start_plow() {
  if (plow || !config.dockSnow) return;
  std::optional<size_t> chosen;
  double best = 0.0;
  for (size_t i = 0; i < docks.size(); ++i) {
    if (!plowable(docks[i])) continue;
    const double sum = height_sum(docks[i]);
    // Of equal sums the later dock wins.
    if (!chosen || sum >= best) {
      chosen = i;
      best = sum;
    }
  }
  if (!chosen) return;
  const Surface& dock = docks[*chosen];
  const double m = end_margin(dock);
  if (dock.width <= 2.0 * m + kMinTravel) return;

  Plow run;
  run.dir = rng.sign();
  run.x = run.dir > 0.0 ? dock.left + m : dock.left + dock.width - m;
  run.dock = *chosen;
  plow = run;
}

void World::advance_plow(double dt) {
  if (!plow) {
    check_auto_plow(*this);
    return;
  }
  if (plow->dock >= docks.size()) {
    plow.reset();
    return;
  }
  if (docks[plow->dock].hidden) return;

  Plow& p = *plow;
  switch (p.state) {
    case PlowState::Lowering: {
      p.timer += dt;
      const double t = std::min(p.timer / kLowerTime, 1.0);
      const double q = t - 1.0;
      p.lift = 1.0 - (1.0 + kOvershootCubic * (q * q * q) + kOvershootSquare * (q * q));
      if (t >= 1.0) {
        p.state = PlowState::Plowing;
        p.lift = 0.0;
      }
      break;
    }
    case PlowState::Plowing: drive_plow(*this, dt, scratch.footprints); break;
    case PlowState::Dumping:
      if (p.load > kMinDumpLoad) dump_plow_load(*this);
      p.timer += dt;
      if (p.timer > kDumpTime) {
        p.state = PlowState::Raising;
        p.timer = 0.0;
      }
      break;
    case PlowState::Raising: {
      p.timer += dt;
      const double t = std::min(p.timer / kRaiseTime, 1.0);
      p.lift = t * t;
      if (t >= 1.0) {
        plow.reset();
        ++plow_trips;
      }
      break;
    }
  }
}

}  // namespace glim
