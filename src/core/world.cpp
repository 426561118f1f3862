// The world's state, its frame step and the upkeep stages that belong to no single topic:
// clocks, pointer, wind, depth limits, cap visibility, dock fades and surface upkeep.
#include "core/world.hpp"
#include "core/world_tunables.hpp"

#include <algorithm>
#include <cmath>

namespace glim {
namespace {

// Pointer moves faster than this are teleports (a jump across the desktop), not motion.
constexpr double kTeleportSpeed = 20000.0;
// Divisions by dt never use less than this.
constexpr double kMinDt = 0.001;

constexpr double kGustSpan = 32.0;  // gust targets run over +-16
constexpr double kGustMinGap = 3.0;
constexpr double kGustGapRange = 4.0;
constexpr double kGustFollow = 0.5;
constexpr double kWindScale = 70.0;  // wind setting 1 blows this many units per second

// A cap stays hidden this long after its window jumped.
constexpr double kJumpHide = 0.15;

// Particles this far outside every region are dropped when the regions change.
constexpr double kRegionKeepMargin = 60.0;

constexpr double kSubstep = 1.0 / 120.0;
constexpr double kMaxSubstepBacklog = 0.1;

// Quiescence thresholds.
constexpr double kQuietDepth = 0.4;
constexpr double kQuietDisplayGap = 0.001;

constexpr uint64_t kSeedSalt = 0x5EED;

}  // namespace

uint64_t world_seed(int64_t unix_seconds) {
  return unix_seconds < 0 ? kSeedSalt : static_cast<uint64_t>(unix_seconds) ^ kSeedSalt;
}

World::World(const Settings& settings, uint64_t seed) : config(settings), rng(seed) {}

void World::step(double dt, double cursor_x, double cursor_y, double now_time) {
  clock += dt;
  now = now_time;
  track_pointer(dt, Vec2{cursor_x, cursor_y});
  update_wind(dt);
  apply_depth_limits();
  update_cap_visibility();
  fade_docks(dt);
  spawn_flakes(dt);
  move_particles(dt);
  brush_caps();
  scrub_docks(dt);
  upkeep_surfaces(dt);
  melt_snow(dt);
  update_balls(dt);
  run_substeps(dt);
  advance_plow(dt);
  cap_thrown_particles();
}

void World::track_pointer(double dt, Vec2 cursor) {
  // A position that is not a number is a sample we cannot use: the pointer stays where it was.
  if (!std::isfinite(cursor.x) || !std::isfinite(cursor.y)) cursor = pointer;
  const double d = std::max(dt, kMinDt);
  prev_pointer = pointer;
  Vec2 v = (cursor - prev_pointer) / d;
  if (v.length() > kTeleportSpeed) {
    prev_pointer = cursor;
    v = Vec2{};
  }
  pointer_velocity = v;
  pointer = cursor;
}

void World::update_wind(double dt) {
  if (clock > next_gust) {
    const double r1 = rng.unit();
    const double r2 = rng.unit();
    gust_target = r1 * kGustSpan - kGustSpan / 2.0;
    next_gust = clock + kGustMinGap + kGustGapRange * r2;
  }
  gust += (gust_target - gust) * std::min(kGustFollow * dt, 1.0);
  wind = gust + config.wind * kWindScale;
}

void World::apply_depth_limits() {
  const double cap_depth = config.driftDepth * kCapDepthPerDrift;
  const double dock_depth = config.driftDepth * kDockDepthPerDrift;
  for (auto& [handle, cap] : caps) cap.max_depth = cap_depth;
  for (Surface& dock : docks) dock.max_depth = dock_depth;
}

void World::update_cap_visibility() {
  for (auto& [handle, cap] : caps) {
    const auto track = tracks.find(handle);
    if (track == tracks.end()) continue;
    cap.hidden = track->second.missing_hidden || now - track->second.jump_time < kJumpHide;
  }
}

void World::fade_docks(double dt) {
  for (Surface& dock : docks) dock.advance_fade(dt);
}

void World::upkeep_surfaces(double dt) {
  // Spills read no snow depths and the drops only add particles, so they go first; then every
  // shown surface settles and eases its display in one pass, and hidden caps only ease.
  const SnowSpawn spill = [this](const SnowDrop& d) { shed_drop(d); };
  scratch.settling.clear();
  for (auto& [handle, cap] : caps) {
    Vec2 velocity;
    if (const auto track = tracks.find(handle); track != tracks.end()) {
      velocity = track->second.velocity;
    }
    cap.advance_spill(dt, velocity, spill);
    if (cap.hidden) {
      cap.ease_display(dt);
    } else {
      scratch.settling.push_back(&cap);
    }
  }
  for (Surface& dock : docks) scratch.settling.push_back(&dock);
  Surface::settle_and_ease_all(scratch.settling, dt);
}

bool World::needs_substeps() {
  find_clumps();
  if (!scratch.clumps.empty()) return true;
  for (const Ball& b : balls) {
    if (b.flying || b.held || b.vx != 0.0 || b.lean != 0.0 || b.lean_vel != 0.0) return true;
  }
  return false;
}

void World::run_substeps(double dt) {
  if (!needs_substeps()) {
    substep_acc = 0.0;
    seat_resting_balls();
    return;
  }
  substep_acc = std::min(substep_acc + dt, kMaxSubstepBacklog);
  while (substep_acc >= kSubstep) {
    substep_acc -= kSubstep;
    substep_clumps(kSubstep);
    substep_balls(kSubstep);
  }
}

void World::set_regions(std::span<const Region> new_regions) {
  auto inside_any = [&](const Particle& p) {
    for (const Region& r : new_regions) {
      if (p.x >= r.x - kRegionKeepMargin && p.x < r.x + r.w + kRegionKeepMargin &&
          p.y >= r.y - kRegionKeepMargin && p.y < r.y + r.h + kRegionKeepMargin) {
        return true;
      }
    }
    return false;
  };
  std::erase_if(particles, [&](const Particle& p) { return !inside_any(p); });
  regions.assign(new_regions.begin(), new_regions.end());
  if (regions.empty()) {
    floor = kDefaultFloor;
  } else {
    floor = regions.front().y + regions.front().h;
    for (const Region& r : regions) floor = std::max(floor, r.y + r.h);
  }
}

std::vector<Target> World::landing_targets() {
  std::vector<Target> targets;
  landing_targets_into(targets);
  return targets;
}

void World::landing_targets_into(std::vector<Target>& targets) {
  targets.clear();
  if (config.windowSnow && !caps.empty()) {
    for (uint64_t handle : window_order) {
      const auto it = caps.find(handle);
      if (it == caps.end()) continue;
      Surface& cap = it->second;
      if (cap.hidden || cap.blocked || cap.spans.empty()) continue;
      targets.push_back(Target{Target::Kind::Cap, handle, &cap});
    }
  }
  if (config.dockSnow) {
    for (size_t i = 0; i < docks.size(); ++i) {
      if (docks[i].hidden) continue;
      targets.push_back(Target{Target::Kind::Dock, i, &docks[i]});
    }
  }
}

Surface* World::surface_of(const Target& target) {
  if (target.kind == Target::Kind::Dock) {
    return target.id < docks.size() ? &docks[target.id] : nullptr;
  }
  const auto it = caps.find(target.id);
  return it == caps.end() ? nullptr : &it->second;
}

bool World::is_quiescent() const {
  if (config.snowing || clock < burst_until) return false;
  if (!particles.empty() || plow.has_value() || drag.has_value()) return false;
  for (const Ball& b : balls) {
    if (b.flying || b.vx != 0.0 || b.pop != 0.0 || b.reveal < 1.0 || b.lean != 0.0) return false;
    if (b.highlight != 0.0 && b.highlight != 1.0) return false;
  }
  auto quiet = [](const Surface& s) {
    if (s.spill_left > 0.0 || s.spill_right > 0.0) return false;
    for (size_t i = 0; i < s.heights.size(); ++i) {
      const double h = s.heights[i];
      const double shown = s.displayed[i];
      if (h > kQuietDepth || shown > kQuietDepth) return false;
      if (!(std::abs(shown - h) < kQuietDisplayGap)) return false;
    }
    return true;
  };
  for (const auto& [handle, cap] : caps) {
    if (!quiet(cap)) return false;
  }
  for (const Surface& dock : docks) {
    if (!quiet(dock)) return false;
    if (dock.fade != 0.0 && dock.fade != 1.0) return false;
  }
  return true;
}

std::vector<std::vector<double>> World::drift_snapshot() const {
  std::vector<std::vector<double>> out;
  out.reserve(docks.size());
  for (const Surface& dock : docks) out.push_back(dock.export_profile());
  return out;
}

void World::clear_changed() {
  for (auto& [handle, cap] : caps) cap.changed = false;
  for (Surface& dock : docks) dock.changed = false;
}

}  // namespace glim
