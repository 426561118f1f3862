// Keeping the caps and docks in step with the desktop: caps follow their windows and their
// snow reacts to the motion the way loose snow would (it rides along, sloshes, spills, is
// flung off or shaken off), windows in front hide parts of the caps behind them, absent
// windows are hidden, parked or dropped, and the docks follow the taskbar layout.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/world.hpp"
#include "core/world_tunables.hpp"

namespace glim {
namespace {

// The ledge sits this far below the reported top edge.
constexpr double kLedgeOffset = 0.5;
// Differences up to these are noise, not a resize or a move.
constexpr double kSizeTolerance = 0.5;
constexpr double kMoveTolerance = 0.01;
// Windows sharing a displacement of more than this in one scan moved as a group.
constexpr double kGroupMoveMin = 0.5;
// Multiplier that packs a whole-pixel displacement into one key.
constexpr double kCensusStride = 100003.0;
// A move this long between two scans is a jump, not motion.
constexpr double kJumpDistance = 400.0;
// Scans closer together than this are measured as this far apart.
constexpr double kMinScanGap = 0.004;

// Velocity smoothing: this share of the new measurement, the rest from before.
constexpr double kVelocityNew = 0.55;
constexpr double kVelocityOld = 0.45;

// Shake: sharp reversals above this speed, two of them within this time.
constexpr double kShakeSpeed = 250.0;
constexpr double kReversalWindow = 0.6;
constexpr double kReversalDot = -0.3;
constexpr size_t kShakeReversals = 2;
constexpr double kShakeShare = 0.85;
constexpr double kShakeThrow = 0.6;
constexpr double kShakeLift = 40.0;

// Fling: a window that stops or turns after moving faster than this throws snow forward.
constexpr double kFlingSpeed = 300.0;
constexpr double kFlingStopShare = 0.3;
constexpr double kFlingSpeedPerShare = 2200.0;
constexpr double kFlingMaxShare = 0.6;
constexpr double kFlingThrow = 0.5;
constexpr double kFlingLift = 30.0;
// The remembered peak speed halves every half second.
constexpr double kPeakDecay = 2.0;

// Steady shedding while moving faster than this.
constexpr double kShedSpeed = 25.0;
constexpr double kShedRate = 1.2;
constexpr double kShedSpeedScale = 600.0;
constexpr double kShedSpeedExponent = 1.5;
constexpr double kFastDown = 150.0;
constexpr double kFastDownRate = 110.0;
constexpr double kUpward = -40.0;
constexpr double kUpwardSteepness = 0.7;
constexpr double kUpwardRate = 0.12;
constexpr double kSlowSpeed = 150.0;
constexpr double kSlowRate = 0.25;
// Sideways faster than this, the snow sloshes towards the trailing end first.
constexpr double kSloshSpeed = 60.0;
constexpr double kSloshShare = 0.15;
constexpr double kMaxSlosh = 0.9;
constexpr double kMinSlosh = 0.001;

// Balls are knocked loose by a fast downward move or any move faster than these.
constexpr double kKnockDownSpeed = 400.0;
constexpr double kKnockSpeed = 650.0;
constexpr double kKnockThrow = 0.6;
constexpr double kKnockLift = 60.0;

// Windows in front hide a cap when they reach into this band around its ledge.
constexpr double kOccluderBelow = 14.0;
constexpr double kOccluderAbove = 2.0;
// Visible pieces of a ledge narrower than this are dropped.
constexpr double kMinSpan = 4.0;

// New caps get the start-up layer only during the first seconds.
constexpr double kPrefillWindow = 3.0;

// Absent windows: hidden at once, examined after this long, re-examined once parked this
// long, and dropped silently once parked this long.
constexpr double kMissingGrace = 0.3;
constexpr uint32_t kMissHide = 2;
constexpr double kParkedRecheck = 30.0;
constexpr double kParkedLimit = 900.0;

double displacement_key(double dx, double dy) {
  return std::round(dx) * kCensusStride + std::round(dy);
}

bool is_finite(const WindowSample& s) {
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) &&
         std::isfinite(s.height) && std::isfinite(s.ledge_top) && std::isfinite(s.corner_radius);
}

bool contains(const std::vector<uint64_t>& handles, uint64_t handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Moves a share of each column towards the trailing end; returns what the capacities cut off
// there. vx < 0 moves the window left, so the snow piles up at the right end.
double slosh(Surface& cap, double vx, double a) {
  std::vector<double>& h = cap.heights;
  const size_t n = h.size();
  if (vx < 0.0) {
    for (size_t i = n - 1; i >= 1; --i) h[i] = a * h[i - 1] + (1.0 - a) * h[i];
    h[0] = (1.0 - a) * h[0];
  } else {
    for (size_t i = 0; i + 1 < n; ++i) h[i] = a * h[i + 1] + (1.0 - a) * h[i];
    h[n - 1] = (1.0 - a) * h[n - 1];
  }
  double cut = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double c = cap.capacity(i);
    if (h[i] > c) {
      cut += h[i] - c;
      h[i] = c;
    }
  }
  cap.mark_changed();
  return cut;
}

// The steps of World::sync_windows, over the world's public state and the sync's working lists.
size_t group_count(const SyncScratch& sc, double key);
void follow_window(World& w, SyncScratch& sc, const WindowSample& s, Surface& cap,
                   WindowTrack& track, double top, double now_time);
void respond_to_motion(World& w, SyncScratch& sc, const WindowSample& s, Surface& cap,
                       WindowTrack& track, double top, double now_time, Vec2 d, double dt);
Surface& create_cap(World& w, const WindowSample& s, double top, double bs, double now_time);
void update_cap_attributes(World& w, SyncScratch& sc, const std::vector<WindowSample>& samples,
                           size_t k, Surface& cap, double top, double bs);
void apply_ball_effects(World& w, SyncScratch& sc);
void visit_absent_windows(World& w, SyncScratch& sc, const DesktopScan& scan);

}  // namespace

void World::sync_windows(const DesktopScan& scan) {
  SyncScratch& sc = sync_scratch;
  const double bs = kCapDepthPerDrift * config.driftDepth;
  const double now_time = scan.now;

  // A sample with a number that is not finite cannot be placed and would poison its window's
  // velocity until the window jumped: it is left out, as if the window were missing this time.
  const std::vector<WindowSample>* samples = &scan.samples;
  if (!std::all_of(samples->begin(), samples->end(), is_finite)) {
    sc.finite.clear();
    std::copy_if(samples->begin(), samples->end(), std::back_inserter(sc.finite), is_finite);
    samples = &sc.finite;
  }

  // Displacements shared by several windows in one scan are group moves, not motion. A handle
  // reported twice counts once, or it would match itself.
  sc.census.clear();
  sc.seen.clear();
  for (const WindowSample& s : *samples) {
    if (contains(sc.seen, s.handle)) continue;
    sc.seen.push_back(s.handle);
    const auto t = tracks.find(s.handle);
    if (t == tracks.end()) continue;
    const WindowTrack& track = t->second;
    if (s.width != track.size.x || s.height != track.size.y) continue;
    const double dx = s.x - track.pos.x;
    const double dy = s.y - track.pos.y;
    if (!(std::abs(dx) > kGroupMoveMin || std::abs(dy) > kGroupMoveMin)) continue;
    const double key = displacement_key(dx, dy);
    const auto entry = std::find_if(sc.census.begin(), sc.census.end(),
                                    [key](const auto& e) { return e.first == key; });
    if (entry == sc.census.end()) {
      sc.census.emplace_back(key, 1);
    } else {
      ++entry->second;
    }
  }

  sc.order.clear();
  sc.seen.clear();
  sc.effects.clear();
  for (size_t k = 0; k < samples->size(); ++k) {
    const WindowSample& s = (*samples)[k];
    // Small windows hold no snow but still hide the caps behind them.
    if (!s.big) continue;
    // A handle reported twice keeps its frontmost place only.
    if (contains(sc.seen, s.handle)) continue;
    sc.order.push_back(s.handle);
    sc.seen.push_back(s.handle);
    const double top = s.ledge_top + kLedgeOffset;

    Surface* cap = nullptr;
    const auto cap_it = caps.find(s.handle);
    const auto track_it = tracks.find(s.handle);
    if (cap_it != caps.end() && track_it != tracks.end()) {
      cap = &cap_it->second;
      follow_window(*this, sc, s, *cap, track_it->second, top, now_time);
    } else {
      cap = &create_cap(*this, s, top, bs, now_time);
    }
    update_cap_attributes(*this, sc, *samples, k, *cap, top, bs);
  }

  window_order.swap(sc.order);
  apply_ball_effects(*this, sc);
  visit_absent_windows(*this, sc, scan);
}

namespace {

void follow_window(World& w, SyncScratch& sc, const WindowSample& s, Surface& cap,
                   WindowTrack& track, double top, double now_time) {
  const bool size_changed = std::abs(s.width - track.size.x) > kSizeTolerance ||
                            std::abs(s.height - track.size.y) > kSizeTolerance;
  const double dx = s.x - track.pos.x;
  const double dy = s.y - track.pos.y;
  const bool moved = std::abs(dx) > kMoveTolerance || std::abs(dy) > kMoveTolerance;
  const double dt = std::max(now_time - track.last_seen, kMinScanGap);
  const bool was_missing_hidden = track.missing_hidden;
  track.missing = false;
  track.parked = false;
  track.missing_hidden = false;
  track.miss_count = 0;

  auto jump = [&] {
    track.jump_time = now_time;
    track.reversals.clear();
    track.velocity = Vec2{};
    track.peak_speed = 0.0;
  };

  if (!moved && size_changed) {
    // Resized in place: the columns wait until the size has settled.
    jump();
    cap.move_resize(s.x, top, cap.width);
  } else if (moved &&
             (group_count(sc, displacement_key(dx, dy)) >= 2 ||
              std::sqrt(dx * dx + dy * dy) > kJumpDistance || size_changed || was_missing_hidden)) {
    jump();
    cap.move_resize(s.x, top, size_changed ? cap.width : s.width);
    sc.effects.push_back(BallEffect{s.handle, BallEffect::Kind::Carry, Vec2{dx, dy}});
  } else {
    respond_to_motion(w, sc, s, cap, track, top, now_time, Vec2{dx, dy}, dt);
  }

  track.pos = Vec2{s.x, s.y};
  track.size = Vec2{s.width, s.height};
  track.last_seen = now_time;
}

void respond_to_motion(World& w, SyncScratch& sc, const WindowSample& s, Surface& cap,
                       WindowTrack& track, double top, double now_time, Vec2 d, double dt) {
  const bool moved = std::abs(d.x) > kMoveTolerance || std::abs(d.y) > kMoveTolerance;
  track.velocity = Vec2{kVelocityNew * d.x / dt + kVelocityOld * track.velocity.x,
                        kVelocityNew * d.y / dt + kVelocityOld * track.velocity.y};
  const Vec2 v = track.velocity;
  const double speed = v.length();
  if (moved) w.last_motion = now_time;
  // Snow thrown below starts from the window's new place.
  cap.move_resize(s.x, top, s.width);

  std::erase_if(track.reversals, [now_time](double t) { return now_time - t > kReversalWindow; });
  if (speed > kShakeSpeed) {
    const Vec2 u = v / speed;
    if (u.x * track.last_direction.x + u.y * track.last_direction.y < kReversalDot) {
      track.reversals.push_back(now_time);
    }
    track.last_direction = u;
  }
  const bool shaken = track.reversals.size() >= kShakeReversals;
  if (shaken) track.reversals.clear();

  if (w.config.windowSnow && !cap.blocked) {
    const SnowSpawn spawn = [&w](const SnowDrop& drop) { w.shed_drop(drop); };
    if (shaken) {
      cap.shed(kShakeShare, kShakeThrow * v.x, kShakeThrow * v.y - kShakeLift, ShedMode::Thrown,
               spawn);
    } else if (track.peak_speed > kFlingSpeed &&
               (speed < kFlingStopShare * track.peak_speed ||
                v.x * track.peak_velocity.x + v.y * track.peak_velocity.y < 0.0)) {
      // Stopped or turned after a fast move: the snow keeps going.
      const Vec2 pv = track.peak_velocity;
      cap.shed(std::min(track.peak_speed / kFlingSpeedPerShare, kFlingMaxShare), kFlingThrow * pv.x,
               kFlingThrow * pv.y - kFlingLift, ShedMode::Thrown, spawn);
      track.peak_speed = speed;
      track.peak_velocity = v;
    } else if (speed > track.peak_speed) {
      track.peak_speed = speed;
      track.peak_velocity = v;
    } else {
      track.peak_speed = track.peak_speed * std::pow(2.0, -kPeakDecay * dt);
    }

    if (speed > kShedSpeed && cap.has_visible_snow()) {
      double base = kShedRate * std::pow(speed / kShedSpeedScale, kShedSpeedExponent);
      ShedMode mode = ShedMode::Thrown;
      bool may_slosh = true;
      if (v.y > kFastDown) {
        mode = ShedMode::Dropped;
        base += (v.y - kFastDown) / kFastDownRate;
        may_slosh = false;
      } else if (v.y < kUpward && std::abs(v.y) > kUpwardSteepness * std::abs(v.x)) {
        mode = ShedMode::Heaps;
        base = base * kUpwardRate;
      } else if (speed < kSlowSpeed) {
        mode = ShedMode::Heaps;
        base = base * kSlowRate;
      }
      if (may_slosh && std::abs(v.x) > kSloshSpeed) {
        const double a = std::min(std::abs(kSloshShare * v.x * dt) / 3.0, kMaxSlosh);
        if (a > kMinSlosh) {
          const double cut = slosh(cap, v.x, a);
          if (cut > 0.0) {
            double& spill = v.x < 0.0 ? cap.spill_right : cap.spill_left;
            spill = std::min(spill + cut, Surface::kMaxSpill);
          }
        }
      }
      cap.shed(1.0 - std::exp(-dt * base), v.x, v.y, mode, spawn);
    }
  }

  if (moved) {
    if (v.y > kKnockDownSpeed || shaken || speed > kKnockSpeed) {
      sc.effects.push_back(BallEffect{s.handle, BallEffect::Kind::KnockOff,
                                      Vec2{kKnockThrow * v.x, kKnockThrow * v.y - kKnockLift}});
    } else {
      sc.effects.push_back(BallEffect{s.handle, BallEffect::Kind::Carry, d});
    }
  }
}

Surface& create_cap(World& w, const WindowSample& s, double top, double bs, double now_time) {
  Surface cap(s.handle, s.x, top, s.width, bs, s.corner_radius);
  if (w.clock < kPrefillWindow && s.eligible && w.config.windowSnow && w.config.snowing) {
    cap.prefill();
  }
  WindowTrack track;
  track.pos = Vec2{s.x, s.y};
  track.size = Vec2{s.width, s.height};
  track.last_seen = now_time;
  w.tracks.insert_or_assign(s.handle, std::move(track));
  return w.caps.insert_or_assign(s.handle, std::move(cap)).first->second;
}

void update_cap_attributes(World& w, SyncScratch& sc, const std::vector<WindowSample>& samples,
                           size_t k, Surface& cap, double top, double bs) {
  const WindowSample& s = samples[k];
  cap.corner_radius = s.corner_radius;

  if (cap.blocked && s.eligible) {
    cap.blocked = false;
    cap.mark_changed();
  } else if (!cap.blocked && !s.eligible) {
    if (cap.has_visible_snow()) {
      cap.shed(1.0, 0.0, 0.0, ShedMode::Dropped, [&w](const SnowDrop& drop) { w.shed_drop(drop); });
    }
    cap.blocked = true;
    sc.effects.push_back(BallEffect{s.handle, BallEffect::Kind::KnockOff, Vec2{0.0, -kKnockLift}});
    cap.mark_changed();
  }

  cap.max_depth = bs;

  // What the windows in front leave visible of the ledge.
  const double cap_left = cap.left;
  const double cap_right = cap.left + cap.width;
  std::vector<std::pair<double, double>>& hidden = sc.hidden;
  hidden.clear();
  for (size_t j = 0; j < k; ++j) {
    const WindowSample& o = samples[j];
    if (!(o.y < top + kOccluderBelow && o.y + o.height > top - bs - kOccluderAbove)) continue;
    const double a = std::max(o.x, cap_left);
    const double b = std::min(o.x + o.width, cap_right);
    if (a < b) hidden.emplace_back(a, b);
  }
  std::sort(hidden.begin(), hidden.end());
  std::vector<std::pair<double, double>>& spans = sc.spans;
  spans.clear();
  double from = cap_left;
  auto keep = [&spans](double a, double b) {
    if (b - a > kMinSpan) spans.emplace_back(a, b);
  };
  for (const auto& [a, b] : hidden) {
    if (a > from) keep(from, a);
    from = std::max(from, b);
  }
  keep(from, cap_right);
  if (spans != cap.spans) {
    cap.spans = spans;
    cap.mark_changed();
  }
}

size_t group_count(const SyncScratch& sc, double key) {
  for (const auto& [k, count] : sc.census) {
    if (k == key) return count;
  }
  return 0;
}

void apply_ball_effects(World& w, SyncScratch& sc) {
  if (w.balls.empty()) return;
  std::vector<uint32_t>& bases = sc.bases;
  for (const BallEffect& e : sc.effects) {
    bases.clear();
    for (const Ball& b : w.balls) {
      if (!b.below && b.cap == e.handle && !b.flying && !b.held) bases.push_back(b.id);
    }
    for (uint32_t id : bases) {
      if (e.kind == BallEffect::Kind::Carry) {
        w.carry(id, e.amount.x, e.amount.y);
      } else {
        w.knock_off(id, e.amount.x, e.amount.y);
      }
    }
  }
}

void visit_absent_windows(World& w, SyncScratch& sc, const DesktopScan& scan) {
  std::sort(sc.seen.begin(), sc.seen.end());
  sc.absent.clear();
  for (const auto& [handle, track] : w.tracks) {
    if (!std::binary_search(sc.seen.begin(), sc.seen.end(), handle)) sc.absent.push_back(handle);
  }
  // A fixed order keeps the random draws of dropped snow independent of the map's layout.
  std::sort(sc.absent.begin(), sc.absent.end());

  const double now_time = scan.now;
  const bool checked = !scan.watched.empty() && scan.alive.has_value();
  std::set<uint64_t> next_watch;
  for (uint64_t handle : sc.absent) {
    WindowTrack& track = w.tracks.find(handle)->second;
    ++track.miss_count;
    if (!track.missing) {
      track.missing = true;
      track.missing_since = now_time;
    }
    if (track.miss_count >= kMissHide) track.missing_hidden = true;
    if (now_time - track.missing_since <= kMissingGrace) continue;

    if (checked && scan.watched.contains(handle)) {
      if (scan.alive->contains(handle)) {
        // Still there, just not on this desktop (or cloaked): keep the snow for a while.
        if (!track.parked) {
          track.parked = true;
          track.parked_since = now_time;
        }
        if (now_time - track.parked_since > kParkedLimit) {
          w.remove_cap(handle, Drop::No);
          continue;
        }
      } else {
        // Closed, hidden or minimised: the snow falls.
        w.remove_cap(handle, Drop::Yes);
        continue;
      }
    }
    if (!track.parked || now_time - track.parked_since > kParkedRecheck) {
      next_watch.insert(handle);
    }
  }
  w.watch = std::move(next_watch);
}

}  // namespace

void World::remove_cap(uint64_t handle, Drop drop_snow) {
  std::vector<uint32_t>& bases = sync_scratch.bases;
  bases.clear();
  if (drop_snow == Drop::Yes) {
    if (const auto it = caps.find(handle); it != caps.end()) {
      it->second.shed(1.0, 0.0, 0.0, ShedMode::Dropped,
                      [this](const SnowDrop& drop) { shed_drop(drop); });
    }
    // Held or already flying, every stack on the window is set loose.
    for (const Ball& b : balls) {
      if (!b.below && b.cap == handle) bases.push_back(b.id);
    }
    for (uint32_t id : bases) knock_off(id, 0.0, 0.0);
  } else {
    for (const Ball& b : balls) {
      if (!b.below && b.cap == handle && !b.flying && !b.held) bases.push_back(b.id);
    }
    for (uint32_t base : bases) {
      const StackIds stack = stack_ids(base);
      for (uint32_t id : stack) remove_ball(id);
    }
  }
  for (Ball& b : balls) {
    if (b.cap == handle) b.cap.reset();
  }
  caps.erase(handle);
  tracks.erase(handle);
}

void World::set_docks(std::span<const DockSpec> specs) {
  if (specs.empty()) return;
  const double dock_depth = kDockDepthPerDrift * config.driftDepth;
  for (size_t i = 0; i < specs.size(); ++i) {
    const DockSpec& spec = specs[i];
    if (i < docks.size()) {
      Surface& dock = docks[i];
      dock.corner_radius = spec.corner_radius;
      dock.has_taskbar = spec.has_taskbar;
      dock.move_resize(spec.x, spec.y, spec.width);
      dock.spans.assign(1, {dock.left, dock.left + dock.width});
      continue;
    }
    Surface dock(~static_cast<uint64_t>(i), spec.x, spec.y, spec.width, dock_depth,
                 spec.corner_radius);
    dock.has_taskbar = spec.has_taskbar;
    if (i < pending_drifts.size() && pending_drifts[i].size() >= 2) {
      dock.restore(pending_drifts[i]);
      // The stored drift belongs to the first dock with this index only; a monitor plugged
      // in again later must not bring back snow from start-up.
      pending_drifts[i].clear();
    } else if (config.snowing && config.dockSnow && clock < kPrefillWindow) {
      dock.prefill();
    }
    docks.push_back(std::move(dock));
  }
  if (docks.size() > specs.size()) {
    docks.erase(docks.begin() + static_cast<std::ptrdiff_t>(specs.size()), docks.end());
  }

  // Balls on a dock that is gone go with it.
  std::vector<uint32_t>& bases = sync_scratch.bases;
  bases.clear();
  for (const Ball& b : balls) {
    if (!b.below && !b.cap && b.dock >= docks.size() && !b.flying && !b.held) {
      bases.push_back(b.id);
    }
  }
  for (uint32_t base : bases) {
    const StackIds stack = stack_ids(base);
    for (uint32_t id : stack) remove_ball(id);
  }

  if (plow && (plow->dock >= docks.size() || !docks[plow->dock].has_taskbar)) plow.reset();
}

}  // namespace glim
