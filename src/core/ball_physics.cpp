// Snowball motion in the 120 Hz substeps: held stacks on the spring, flight, landing,
// bouncing and splatting, rolling, falling off ledges, wobble and collisions; and seating
// resting balls on the snow when nothing moves.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/world.hpp"
#include "core/world_tunables.hpp"

namespace glim {
namespace {

constexpr double kPi = std::numbers::pi;

constexpr double kGravity = 1300.0;
constexpr double kAirDrag = 0.99584200184511;  // e^(-0.5/120) per substep
constexpr double kSlopeGravity = kGravity * 0.55;
constexpr double kFrictionBase = 520.0;
constexpr double kFrictionPerDepth = 40.0;
constexpr double kRollStopSpeed = 4.0;

constexpr double kSpringStiffness = 1024.0;
constexpr double kSpringDamping = 64.0;
constexpr double kWobbleStiffness = 140.0;
constexpr double kWobbleDamping = 7.0;
constexpr double kWobbleRestVel = 0.01;
constexpr double kWobbleRestLean = 0.005;

// A ball's centre rests this far above the snow top less its radius: it sinks in by 1.
constexpr double kSink = 1.0;

// Held stacks.
constexpr double kCapMargin = 0.5;        // times r, kept clear of a cap's ends
constexpr double kDockCornerShare = 0.4;  // times the corner radius, kept clear of a dock's ends
constexpr double kContactSlack = 0.5;
constexpr double kContactReach = 0.6;  // times r: how far above the snow a held ball may start
constexpr double kMinGatherMove = 0.2;
constexpr double kGatherableDepth = 0.5;
constexpr double kHeldBelowFloor = 200.0;
constexpr double kFarLeft = -100000.0;
constexpr double kJerkSway = -0.0015;

// Flight and landing.
constexpr double kStackLandReach = 6.0;
constexpr double kLandingSlack = 0.5;
constexpr double kHardLanding = 250.0;
constexpr double kPopSpeed = 700.0;
constexpr double kBounceSpeed = 220.0;
constexpr double kBounce = 0.3;
constexpr double kLandingSway = 0.004;
constexpr double kMaxLandingSway = 1.5;
constexpr double kLandingPuffSpeed = 120.0;
constexpr double kFallOutRadii = 3.0;

// Rolling.
constexpr double kMinRollGather = 0.05;
constexpr double kRollGatherDepth = 1.0;
constexpr double kRollGatherLeft = 0.5;
constexpr double kRollGatherRate = 0.08;
constexpr double kCapEdge = 2.0;
constexpr double kEdgeNudge = 30.0;

// Collisions.
constexpr double kTouchShare = 0.92;
constexpr double kPushStackSpeed = 120.0;
constexpr double kPushStackRatio = 0.97;
constexpr double kKnockOffSpeed = 260.0;
constexpr double kHeadKick = 40.0;
constexpr double kHeadCarry = 0.6;
constexpr double kHeadJump = -220.0;
constexpr double kRestitution = 0.25;
constexpr double kImpulseSway = 0.01;

double sign_of(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// Whether x is on a window cap far enough from its ends for a ball of radius r.
bool fits_cap(const Surface& cap, double x, double r) {
  return cap.left + kCapMargin * r <= x && x <= cap.left + cap.width - kCapMargin * r &&
         cap.in_span(x);
}

bool inside_dock_corners(const Surface& dock, double x) {
  return dock.left + kDockCornerShare * dock.corner_radius <= x &&
         x <= dock.left + dock.width - kDockCornerShare * dock.corner_radius;
}

}  // namespace

Surface* World::support_of(const Ball& b) {
  if (b.cap) {
    const auto it = caps.find(*b.cap);
    return it == caps.end() ? nullptr : &it->second;
  }
  return b.dock < docks.size() ? &docks[b.dock] : nullptr;
}

std::optional<World::Landing> World::find_landing(double x, double r, double y0, double y1) {
  std::optional<Landing> best;
  auto consider = [&](Target target, const Surface& s) {
    const double level = s.snow_top(x).y + 1.0;
    if (!(y1 + r >= level && y0 + r <= level + kLandingSlack)) return;
    if (!best || level < best->level) best = Landing{target, level};
  };
  for (uint64_t handle : window_order) {
    const auto it = caps.find(handle);
    if (it == caps.end()) continue;
    Surface& cap = it->second;
    if (cap.hidden || cap.blocked || cap.spans.empty() || !fits_cap(cap, x, r)) continue;
    consider(Target{Target::Kind::Cap, handle, &cap}, cap);
  }
  for (size_t i = 0; i < docks.size(); ++i) {
    Surface& dock = docks[i];
    if (dock.hidden || !inside_dock_corners(dock, x)) continue;
    consider(Target{Target::Kind::Dock, i, &dock}, dock);
  }
  return best;
}

void World::move_held(Ball& b, const StackIds& stack, double h) {
  const Vec2 target = pointer + grab_offset;
  const double vx1 = b.vx + h * ((target.x - b.x) * kSpringStiffness - b.vx * kSpringDamping);
  const double vy1 = b.vy + h * ((target.y - b.y) * kSpringStiffness - b.vy * kSpringDamping);
  const double x1 = b.x + h * vx1;
  const double y1 = b.y + h * vy1;

  Surface* contact = nullptr;
  std::optional<uint64_t> contact_cap;
  size_t contact_dock = 0;
  double rest = 0.0;
  for (uint64_t handle : window_order) {
    const auto it = caps.find(handle);
    if (it == caps.end()) continue;
    Surface& cap = it->second;
    if (cap.hidden || cap.blocked || !fits_cap(cap, x1, b.r)) continue;
    const double level = cap.snow_top(x1).y - b.r + kSink;
    if (y1 >= level - kContactSlack && level + kContactReach * b.r >= b.y) {
      contact = &cap;
      contact_cap = handle;
      rest = level;
      break;
    }
  }
  if (contact == nullptr) {
    const auto it = std::find_if(docks.begin(), docks.end(), [&](const Surface& d) {
      return d.left <= x1 && x1 <= d.left + d.width;
    });
    if (it != docks.end() && !it->hidden && inside_dock_corners(*it, x1)) {
      const double level = it->snow_top(x1).y - b.r + kSink;
      if (y1 >= level - kContactSlack) {
        contact = &*it;
        contact_dock = static_cast<size_t>(it - docks.begin());
        rest = level;
      }
    }
  }

  double vy_new = vy1;
  double y_new = y1;
  double r_new = b.r;
  if (contact != nullptr) {
    vy_new = std::min(vy1, 0.0);
    y_new = rest;
    const double moved = std::abs(x1 - b.x);
    if (stack.size == 1 && b.r < kMaxBallRadius && moved > kMinGatherMove) {
      const int64_t last = static_cast<int64_t>(contact->column_count()) - 1;
      const int64_t c0 = std::clamp(contact->column_at(std::min(b.x, x1)), int64_t{0}, last);
      const int64_t c1 = std::clamp(contact->column_at(std::max(b.x, x1)), int64_t{0}, last);
      const double bite = 0.05 + 0.03 * moved;
      double total = 0.0;
      for (int64_t c = c0; c <= c1; ++c) {
        double& col = contact->heights[static_cast<size_t>(c)];
        if (!(col > kGatherableDepth)) continue;
        const double take = std::min(bite, col - kThinSnow);
        col -= take;
        total += take;
      }
      if (total > 0.0) {
        contact->mark_changed();
        r_new = std::min(std::sqrt((total * 3.0 + kPi * (b.r * b.r)) / kPi), kMaxBallRadius);
      }
    }
  }

  const double lowest = floor + kHeldBelowFloor;
  const double old_x = b.x;
  const double old_r = b.r;
  const double old_vx = b.vx;
  b.y = std::min(y_new, lowest);
  b.vy = y_new > lowest ? 0.0 : vy_new;
  b.x = std::max(x1, kFarLeft);
  b.roll += (b.x - old_x) / old_r;
  b.lean_vel += (vx1 - old_vx) * kJerkSway;
  b.vx = vx1;
  b.r = r_new;
  if (contact != nullptr) {
    if (contact_cap) {
      b.cap = contact_cap;
    } else {
      b.cap.reset();
      b.dock = contact_dock;
    }
  }
  restack(b.id);
}

void World::land(Ball& b, const Landing& landing) {
  const double level = landing.level;
  b.y = level - b.r;
  const double v = b.vy;
  const bool bare_bottom =
      landing.target.kind == Target::Kind::Dock && !landing.target.surface->has_taskbar;
  const bool hard = v > kHardLanding;
  if (hard) b.pop = std::min(v / kPopSpeed, 1.0);
  if (bare_bottom && v > kBounceSpeed) {
    b.vy = -kBounce * v;
  } else {
    b.vy = 0.0;
    b.flying = false;
    if (landing.target.kind == Target::Kind::Cap) {
      b.cap = landing.target.id;
    } else {
      b.cap.reset();
      b.dock = static_cast<size_t>(landing.target.id);
    }
  }
  b.lean_vel += std::clamp(kLandingSway * b.vx, -kMaxLandingSway, kMaxLandingSway);
  if (hard) puff(b.x, level, static_cast<size_t>(std::floor(v / kLandingPuffSpeed)) + 2);
}

void World::splat(Ball& b, const Landing& landing, std::vector<uint32_t>& removals) {
  Surface& s = *landing.target.surface;
  const double level = landing.level;
  const double x = b.x;
  const double r = b.r;
  const double vx = b.vx;
  const double area = kPi * (r * r) * 0.8 / 3.0;
  s.deposit(x, area * 0.55, std::max(0.9 * r / 3.0, 1.5), Texture::Even);
  s.mark_changed();

  const int n = static_cast<int>(std::floor(0.9 * r)) + 3;
  const double size_span = std::min(std::max(0.3 * r, 3.5), 5.5) - 1.6;
  const double speed_scale = std::sqrt(r / 12.0);
  const uint32_t id = b.id;
  for (int k = 0; k < n; ++k) {
    const double q1 = rng.unit();
    const double q2 = rng.unit();
    const double q3 = rng.unit();
    const double angle = -kPi * (0.1 + 0.8 * (k + q1) / n);
    const double speed = (80.0 + 140.0 * q2) * speed_scale;
    const double size = 1.6 + q3 * size_span;
    add_clump(x + 0.6 * r * std::cos(angle), level - 0.5 * r, speed * std::cos(angle) + 0.3 * vx,
              speed * std::sin(angle), size, area * 0.45 / n, kNoSource, 0.0);
  }
  puff(x, level, static_cast<size_t>(std::clamp(std::floor(r), 6.0, 18.0)));
  removals.push_back(id);
}

void World::move_flying(Ball& b, const StackIds& stack, double h, std::vector<uint32_t>& removals) {
  const double y0 = b.y;
  b.vx *= kAirDrag;
  b.vy += kGravity * h;
  b.x += h * b.vx;
  b.y += h * b.vy;
  b.roll += h * b.vx / b.r;
  const double y1 = b.y;

  if (stack.size == 1 && b.vy > 0.0) {
    if (b.from_cap) {
      if (const auto landing = find_landing(b.x, b.r, y0, y1)) {
        splat(b, *landing, removals);
        return;
      }
    } else {
      if (const std::optional<uint32_t> target = find_stack_to_land_on(b.id)) {
        const Ball& top = ball(stack_ids(*target).top());
        if (b.r + y0 <= top.y - top.r + kStackLandReach) {
          stack_onto(b.id, *target);
          return;
        }
      }
      if (const auto landing = find_landing(b.x, b.r, y0, y1)) land(b, *landing);
    }
  } else if (!(b.vy < 0.0)) {
    if (const auto landing = find_landing(b.x, b.r, y0, y1)) {
      if (b.from_cap) {
        splat(b, *landing, removals);
        return;
      }
      land(b, *landing);
    }
  }

  if (b.y - kFallOutRadii * b.r > floor) removals.push_back(b.id);
  restack(b.id);
}

void World::move_resting(Ball& b, const StackIds& stack, double h) {
  Surface* s = support_of(b);
  if (s == nullptr || (s->hidden && b.cap)) {
    b.flying = true;
    b.from_cap = b.cap.has_value();
    return;
  }
  // A dock hidden by a full-screen program keeps its snow (upkeep_surfaces still settles it),
  // and so keeps the stacks on it where they stand until it shows again.
  if (s->hidden) {
    b.vx = 0.0;
    return;
  }
  const double g = s->slope(b.x, 0.5 * b.r);
  const double depth =
      s->on_columns(b.x) ? s->heights[static_cast<size_t>(s->column_at(b.x))] : 0.0;
  const double f = kFrictionBase + kFrictionPerDepth * depth;
  const double a = kSlopeGravity * g / std::sqrt(g * g + 1.0);

  if (b.vx != 0.0 || std::abs(a) > f) {
    const double v = b.vx + a * h;
    double v1 = v - sign_of(v) * std::min(std::abs(v), f * h);
    if (std::abs(a) <= f && std::abs(v1) < kRollStopSpeed) v1 = 0.0;
    b.vx = v1;
  }
  const double dx = b.vx * h;
  const double x1 = b.x + dx;

  if (stack.size == 1 && b.r < kMaxBallRadius && std::abs(dx) > kMinRollGather &&
      s->on_columns(x1)) {
    double& col = s->heights[static_cast<size_t>(s->column_at(x1))];
    if (col > kRollGatherDepth) {
      const double take = std::min(col - kRollGatherLeft, kRollGatherRate * std::abs(dx));
      col -= take;
      s->mark_changed();
      b.r = std::min(std::sqrt((kPi * (b.r * b.r) + 3.0 * take) / kPi), kMaxBallRadius);
    }
  }

  bool off_edge;
  if (b.cap) {
    off_edge = x1 < s->left + kCapEdge || x1 > s->left + s->width - kCapEdge || !s->in_span(x1);
  } else {
    off_edge = !inside_dock_corners(*s, x1);
  }
  b.x = x1;
  b.roll += dx / b.r;
  if (off_edge) {
    b.flying = true;
    b.from_cap = b.cap.has_value();
    if (std::abs(b.vx) < kEdgeNudge) b.vx = b.vx >= 0.0 ? kEdgeNudge : -kEdgeNudge;
  } else {
    b.y = s->snow_top(x1).y - b.r + kSink;
  }
  restack(b.id);
}

void World::remove_stacks(const std::vector<uint32_t>& removals) {
  for (uint32_t id : removals) {
    if (find_ball(id) == nullptr) continue;
    const StackIds s = stack_ids(id);
    for (uint32_t part : s) remove_ball(part);
  }
}

void World::collide_balls() {
  std::vector<Ball*>& free = scratch.resting;
  free.clear();
  for (Ball& b : balls) {
    if (!b.below && !b.flying && !b.held) free.push_back(&b);
  }
  if (free.size() < 2) return;
  // Insertion sort: stable, and quick and allocation-free for the short list.
  for (size_t i = 1; i < free.size(); ++i) {
    Ball* const moving = free[i];
    size_t j = i;
    for (; j > 0 && moving->x < free[j - 1]->x; --j) free[j] = free[j - 1];
    free[j] = moving;
  }

  for (size_t i = 0; i + 1 < free.size(); ++i) {
    Ball& a = *free[i];
    Ball& b = *free[i + 1];
    if (a.below || b.below || a.cap != b.cap || (!a.cap && a.dock != b.dock)) continue;
    const double gap = (b.x - a.x) - kTouchShare * (a.r + b.r);
    if (!(gap < 0.0)) continue;
    const double rel = a.vx - b.vx;
    Ball& mover = std::abs(a.vx) >= std::abs(b.vx) ? a : b;
    Ball& struck = &mover == &a ? b : a;
    const StackIds hs = stack_ids(struck.id);
    Ball& struck_top = ball(hs.top());

    if (!mover.above && hs.size < 3 && std::abs(rel) > kPushStackSpeed &&
        struck_top.r * kPushStackRatio > mover.r) {
      stack_onto(mover.id, struck.id);
      continue;
    }
    if (hs.size >= 2 && std::abs(rel) > kKnockOffSpeed) {
      Ball& head = struck_top;
      ball(*head.below).above.reset();
      head.below.reset();
      head.flying = true;
      head.from_cap = struck.cap.has_value();
      head.vx = kHeadKick * (mover.vx < 0.0 ? -1.0 : 1.0) + kHeadCarry * mover.vx;
      head.vy = kHeadJump;
    }

    const double ma = a.r * a.r * a.r;
    const double mb = b.r * b.r * b.r;
    const double m = ma + mb;
    const double p = ma * a.vx + mb * b.vx;
    const double va = (p - kRestitution * mb * rel) / m;
    const double vb = (p + kRestitution * ma * rel) / m;
    a.x += gap * mb / m;
    b.x -= gap * ma / m;
    a.lean_vel += (va - a.vx) * kImpulseSway;
    b.lean_vel += (vb - b.vx) * kImpulseSway;
    if (rel > 0.0) {
      a.vx = va;
      b.vx = vb;
    }
    restack(a.id);
    restack(b.id);
  }
}

void World::substep_balls(double h) {
  // Collected first: landing and stacking during the pass change which balls are bases.
  std::vector<uint32_t>& bases = scratch.bases;
  bases.clear();
  for (const Ball& b : balls) {
    if (!b.below) bases.push_back(b.id);
  }
  std::vector<uint32_t>& removals = scratch.removals;
  removals.clear();
  for (uint32_t id : bases) {
    Ball* b = find_ball(id);
    if (b == nullptr || b->below) continue;
    const StackIds stack = stack_ids(id);
    if (stack.size >= 2 || b->lean != 0.0 || b->lean_vel != 0.0) {
      b->lean_vel += h * (-kWobbleStiffness * b->lean - kWobbleDamping * b->lean_vel);
      b->lean += h * b->lean_vel;
      if (std::abs(b->lean_vel) < kWobbleRestVel && std::abs(b->lean) < kWobbleRestLean) {
        b->lean_vel = 0.0;
        b->lean = 0.0;
      }
    }
    if (b->held) {
      move_held(*b, stack, h);
    } else if (b->flying) {
      move_flying(*b, stack, h, removals);
    } else {
      move_resting(*b, stack, h);
    }
  }
  remove_stacks(removals);
  collide_balls();
}

void World::seat_resting_balls() {
  for (Ball& b : balls) {
    if (b.below || b.flying || b.held) continue;
    const Surface* s = support_of(b);
    if (s == nullptr || s->hidden) continue;
    const double rest = s->snow_top(b.x).y - b.r + kSink;
    if (std::abs(rest - b.y) > 0.01) {
      b.y = rest;
      restack(b.id);
    }
  }
}

}  // namespace glim
