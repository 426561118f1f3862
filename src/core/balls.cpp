// Snowballs and snowmen: the stack model and its queries, making balls by scrubbing and by
// the automatic drop, hover, grab and release, stacking and completing snowmen.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include "core/fatal.hpp"
#include "core/world.hpp"
#include "core/world_tunables.hpp"

namespace glim {
namespace {

constexpr double kPi = std::numbers::pi;

// More balls than this (counting stacked and held ones) make the oldest free ball go.
constexpr size_t kCullAt = 16;

// An upper ball sits this share of its radius above the top of the one below.
constexpr double kStackSeat = 0.78;

// stack_bounds: each ball's box reaches 2.2 r to the sides, 2.4 r up and 1.2 r down.
constexpr double kBoundsHalfWidth = 2.2;
constexpr double kBoundsAbove = 2.4;
constexpr double kBoundsHeight = 3.6;
constexpr double kBoundsPadX = 6.0;
constexpr double kBoundsPadY = 8.0;

constexpr double kHoverReach = 3.0;

// Scrubbing.
constexpr double kEnergyDecay = 1.2;
constexpr double kScrubBelowBase = 2.0;  // the pointer may be this far below the bare dock
constexpr double kScrubAboveSnow = 10.0;
constexpr double kScrubMinMove = 0.3;
constexpr double kScrubMaxMove = 300.0;
constexpr double kGrowReach = 24.0;
constexpr double kStrokeMinMove = 1.0;
constexpr double kReversalEnergy = 14.0;
constexpr double kScrubbableDepth = 0.5;
constexpr double kSnowPacking = 1.4;
constexpr double kPuffChance = 0.3;
constexpr double kBirthDepth = 1.2;
constexpr double kBirthEnergy = 70.0;
constexpr int64_t kBirthReach = 3;  // columns taken on each side of the pointer's
constexpr double kBirthMinRadius = 4.0;
constexpr double kBirthMaxRadius = 7.0;
constexpr double kBirthPop = 0.8;

// Automatic snowball.
constexpr double kAutoBallGap = 90.0;
constexpr double kAutoBallDepth = 8.0;
constexpr double kAutoBallRadius = 7.0;
constexpr double kAutoBallDropHeight = 40.0;

// Animation.
constexpr double kHighlightRate = 10.0;
constexpr double kHighlightSnap = 0.005;
constexpr double kPopDecay = 6.0;
constexpr double kPopSnap = 0.005;
constexpr double kRevealRate = 2.2;
constexpr double kTrailAge = 0.2;

// Release.
constexpr double kFlickWindow = 0.080000001;
constexpr double kMinFlickTime = 0.001;
constexpr double kMaxThrowSpeed = 900.0;

// Stacking: a ball lands on a stack's top when it is this close above it.
constexpr double kLandReach = 14.0;
constexpr double kStackWobble = 0.6;
constexpr double kSnowmanWobble = 1.2;

// Snowman sparkles.
constexpr int kSparkles = 22;
constexpr double kSparkleLifeMin = 0.8;
constexpr double kSparkleLifeMax = 1.4;

// build_snowman needs a dock wider than this; the three radii from the bottom up.
constexpr double kSnowmanMinDock = 160.0;
constexpr double kSnowmanMargin = 70.0;
constexpr double kSnowmanRadii[3] = {15.0, 11.0, 8.0};

// The widest dock that is not hidden (the last of equal widths), or none.
std::optional<size_t> widest_visible_dock(const World& w) {
  std::optional<size_t> widest;
  for (size_t i = 0; i < w.docks.size(); ++i) {
    if (w.docks[i].hidden) continue;
    if (!widest || w.docks[i].width >= w.docks[*widest].width) widest = i;
  }
  return widest;
}

// The celebration of a finished snowman, from the top of its head.
void throw_sparkles(World& w, const Ball& from) {
  const double x = from.x;
  const double y = from.y - from.r;
  for (int j = 0; j < kSparkles; ++j) {
    const double q1 = w.rng.unit();
    const double q2 = w.rng.unit();
    const double q3 = w.rng.unit();
    const double q4 = w.rng.unit();
    const double q5 = w.rng.unit();
    const double angle = 2.0 * kPi * j / kSparkles + (0.4 * q1 - 0.2);
    const double speed = 60.0 + 110.0 * q2;
    Particle p;
    p.x = x;
    p.y = y;
    p.vx = std::cos(angle) * speed;
    p.vy = std::sin(angle) * speed - 60.0;
    p.size = 1.5 + 1.1 * q3;
    p.phase = 6.0 * q4;
    p.life = kSparkleLifeMin + (kSparkleLifeMax - kSparkleLifeMin) * q5;
    p.alpha = 1.0;
    p.sway = 0.0;
    p.kill_y = w.floor + World::kFloorMargin;
    p.kind = ParticleKind::Sparkle;
    // A celebration is never cut short by the particle limit.
    w.particles.push_back(p);
  }
}

// Drops a snowball onto the widest dock now and then while deep taskbar snow lies untouched.
void maybe_drop_auto_ball(World& w) {
  if (!(w.clock > w.next_auto_ball)) return;
  w.next_auto_ball = w.clock + kAutoBallGap + kAutoBallGap * w.rng.unit();
  if (!w.balls.empty()) return;
  const bool deep_taskbar = std::any_of(w.docks.begin(), w.docks.end(), [](const Surface& d) {
    if (!d.has_taskbar || d.hidden) return false;
    double sum = 0.0;
    for (double v : d.heights) sum += v;
    return sum / static_cast<double>(d.heights.size()) > kAutoBallDepth;
  });
  if (!deep_taskbar) return;
  const std::optional<size_t> d = widest_visible_dock(w);
  if (!d) return;
  const Surface& dock = w.docks[*d];
  if (dock.width <= 4.0 * kAutoBallRadius + 80.0) return;
  const double u = w.rng.unit();
  const double x = std::clamp(dock.left + 50.0 + (dock.width - 100.0) * u, dock.left + 40.0,
                              dock.left + dock.width - 40.0);
  const uint32_t id = w.new_ball(x, dock.snow_top(x).y - kAutoBallRadius - kAutoBallDropHeight,
                                 kAutoBallRadius, *d);
  w.ball(id).flying = true;
  w.cull();
}

}  // namespace

// --- Lookups and the stack model ---

Ball* World::find_ball(uint32_t id) {
  return const_cast<Ball*>(std::as_const(*this).find_ball(id));
}

const Ball* World::find_ball(uint32_t id) const {
  // New balls are appended with growing ids and removals keep the order, so the list is
  // sorted by id: until something is removed a ball sits at its id's distance from the
  // first, and otherwise a binary search finds it. The plain scan after it covers a list
  // put together in another order.
  if (balls.empty()) return nullptr;
  if (id >= balls.front().id) {
    const size_t guess = id - balls.front().id;
    if (guess < balls.size() && balls[guess].id == id) return &balls[guess];
  }
  size_t lo = 0;
  size_t hi = balls.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (balls[mid].id < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < balls.size() && balls[lo].id == id) return &balls[lo];
  for (const Ball& b : balls) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

Ball& World::ball(uint32_t id) {
  Ball* b = find_ball(id);
  if (b == nullptr) fatal("ball id");
  return *b;
}

const Ball& World::ball(uint32_t id) const {
  const Ball* b = find_ball(id);
  if (b == nullptr) fatal("ball id");
  return *b;
}

World::StackIds World::stack_ids(uint32_t id) const {
  StackIds s;
  std::optional<uint32_t> next = id;
  while (next && s.size < StackIds::kMax) {
    s.ids[s.size++] = *next;
    next = ball(*next).above;
  }
  return s;
}

std::vector<uint32_t> World::stack_of(uint32_t id) const {
  const StackIds s = stack_ids(id);
  return {s.begin(), s.end()};
}

const Ball& World::base_of(const Ball& b) const {
  const Ball* base = &b;
  // Bounded like the upward walk, so a broken chain cannot loop.
  for (size_t i = 0; i < StackIds::kMax && base->below; ++i) base = &ball(*base->below);
  return *base;
}

Rect World::stack_bounds(uint32_t id) const {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  bool first = true;
  for (uint32_t part : stack_ids(id)) {
    const Ball& b = ball(part);
    const double left = b.x - kBoundsHalfWidth * b.r;
    const double top = b.y - kBoundsAbove * b.r;
    const double right = left + 2.0 * kBoundsHalfWidth * b.r;
    const double bottom = top + kBoundsHeight * b.r;
    if (first) {
      x0 = left, y0 = top, x1 = right, y1 = bottom;
      first = false;
    } else {
      x0 = std::min(x0, left), y0 = std::min(y0, top);
      x1 = std::max(x1, right), y1 = std::max(y1, bottom);
    }
  }
  return Rect{x0 - kBoundsPadX, y0 - kBoundsPadY, (x1 - x0) + 2.0 * kBoundsPadX,
              (y1 - y0) + 2.0 * kBoundsPadY};
}

bool World::is_supported(const Ball& b) const {
  const Ball& base = base_of(b);
  if (base.flying || base.held) return true;
  if (base.cap) {
    const auto it = caps.find(*base.cap);
    if (it == caps.end()) return false;
    const Surface& cap = it->second;
    if (cap.hidden || cap.spans.empty()) return false;
    return cap.in_span(base.x);
  }
  if (base.dock >= docks.size()) return false;
  const Surface& dock = docks[base.dock];
  return !dock.hidden || dock.fade > 0.01;
}

void World::restack(uint32_t base_id) {
  const Ball& base = ball(base_id);
  const Ball* under = &base;
  for (size_t j = 1; j < StackIds::kMax && under->above; ++j) {
    Ball& b = ball(*under->above);
    b.x = base.x + static_cast<double>(j) * base.lean;
    b.y = under->y - under->r - kStackSeat * b.r;
    b.cap = base.cap;
    b.dock = base.dock;
    under = &b;
  }
}

std::vector<uint32_t> World::stack_bases_on(uint64_t handle) const {
  std::vector<uint32_t> out;
  for (const Ball& b : balls) {
    if (!b.below && b.cap == handle && !b.flying && !b.held) out.push_back(b.id);
  }
  return out;
}

std::vector<std::pair<double, double>> World::ball_footprints(size_t dock) const {
  std::vector<std::pair<double, double>> out;
  ball_footprints_into(dock, out);
  return out;
}

void World::ball_footprints_into(size_t dock, std::vector<std::pair<double, double>>& out) const {
  out.clear();
  for (const Ball& b : balls) {
    if (!b.cap && b.dock == dock && !b.below && !b.flying) out.emplace_back(b.x - b.r, b.x + b.r);
  }
}

// --- Making and removing balls ---

uint32_t World::new_ball(double x, double y, double r, size_t dock) {
  Ball b;
  b.id = next_ball_id++;
  b.x = x;
  b.y = y;
  b.r = r;
  b.dock = dock;
  b.born = clock;
  balls.push_back(b);
  return b.id;
}

void World::remove_ball(uint32_t id) {
  const auto it =
      std::find_if(balls.begin(), balls.end(), [&](const Ball& b) { return b.id == id; });
  if (it == balls.end()) return;
  if (it->below) {
    if (Ball* under = find_ball(*it->below); under != nullptr && under->above == id) {
      under->above.reset();
    }
  }
  if (it->above) {
    if (Ball* over = find_ball(*it->above); over != nullptr && over->below == id) {
      over->below.reset();
    }
  }
  if (drag == id) drag.reset();
  // The renderer reads hover after the step; it must never name a ball that is gone.
  if (hover == id) hover.reset();
  balls.erase(it);
}

void World::cull() {
  while (balls.size() >= kCullAt) {
    const Ball* oldest = nullptr;
    for (const Ball& b : balls) {
      if (b.below || b.above || b.held) continue;
      if (oldest == nullptr || b.born < oldest->born) oldest = &b;
    }
    if (oldest == nullptr) return;
    remove_ball(oldest->id);
  }
}

// --- Carried and knocked off by moving windows ---

void World::carry(uint32_t base_id, double dx, double dy) {
  Ball& base = ball(base_id);
  base.x += dx;
  base.y += dy;
  restack(base_id);
}

void World::knock_off(uint32_t base_id, double bx, double by) {
  const StackIds s = stack_ids(base_id);
  // A ball below the knocked-off part keeps no link to it.
  if (const Ball& first = ball(base_id); first.below) ball(*first.below).above.reset();
  for (size_t k = 0; k < s.size; ++k) {
    const double u = rng.unit();
    Ball& b = ball(s.ids[k]);
    b.below.reset();
    b.above.reset();
    b.held = false;
    b.flying = true;
    b.from_cap = true;
    b.vx = bx - 30.0 + 60.0 * u;
    b.vy = by - 40.0 * static_cast<double>(k);
    b.reveal = 1.0;
    if (drag == b.id) drag.reset();
  }
}

// --- Hover, grab and release ---

std::optional<uint32_t> World::hover_test(double x, double y) const {
  std::optional<uint32_t> found;
  for (const Ball& base : balls) {
    if (base.below || !is_supported(base)) continue;
    for (uint32_t id : stack_ids(base.id)) {
      const Ball& b = ball(id);
      if ((Vec2{x, y} - Vec2{b.x, b.y}).length() <= b.r + kHoverReach) found = id;
    }
  }
  return found;
}

bool World::grab_at(double x, double y) {
  if (!config.snowballs) return false;
  const std::optional<uint32_t> hit = hover_test(x, y);
  if (!hit) return false;
  // A press while a drag is still on (a release that never arrived) lets go of the old ball
  // first, so two stacks never hang on the pointer.
  end_drag();
  Ball* g = &ball(*hit);
  const Ball& base = base_of(*g);
  if (g->id != base.id && !g->above) {
    ball(*g->below).above.reset();
    g->below.reset();
  } else {
    g = find_ball(base.id);
  }
  g->held = true;
  g->flying = false;
  g->from_cap = false;
  g->vx = 0.0;
  g->vy = 0.0;
  grab_offset = Vec2{g->x, g->y} - Vec2{x, y};
  drag_trail.clear();
  drag = g->id;
  return true;
}

void World::end_drag() {
  if (!drag) return;
  // Let go where it is: the stack drops from there instead of hanging in the air.
  if (Ball* b = find_ball(*drag); b != nullptr) {
    b->held = false;
    b->flying = true;
    b->cap.reset();
    b->vx = 0.0;
    b->vy = 0.0;
  }
  drag.reset();
}

void World::release() {
  if (!drag) return;
  const uint32_t id = *drag;
  drag.reset();
  Ball* b = find_ball(id);
  if (b == nullptr) return;
  b->held = false;

  if (!b->above) {
    if (const std::optional<uint32_t> target = find_stack_to_land_on(id)) {
      stack_onto(id, *target);
      return;
    }
  }

  Vec2 v;
  const auto recent = std::find_if(drag_trail.begin(), drag_trail.end(), [&](const TrailSample& s) {
    return clock - s.t <= kFlickWindow;
  });
  if (recent != drag_trail.end()) {
    const TrailSample& last = drag_trail.back();
    const double span = last.t - recent->t;
    if (span > kMinFlickTime) v = (Vec2{last.x, last.y} - Vec2{recent->x, recent->y}) / span;
  }
  const double speed = v.length();
  if (speed > kMaxThrowSpeed) v = v * (kMaxThrowSpeed / speed);
  b->vx = v.x;
  b->vy = v.y;
  b->flying = true;
  b->cap.reset();
}

// --- Stacking and snowmen ---

std::optional<uint32_t> World::find_stack_to_land_on(uint32_t ball_id) const {
  const Ball& b = ball(ball_id);
  for (const Ball& p : balls) {
    if (p.id == ball_id || p.below || p.held || p.flying || !is_supported(p)) continue;
    const StackIds s = stack_ids(p.id);
    if (s.size > 2) continue;
    const Ball& t = ball(s.top());
    if (b.r * 0.3 + t.r * 0.9 > std::abs(b.x - t.x) && b.y < t.y &&
        b.r + b.y > t.y - t.r - kLandReach) {
      return p.id;
    }
  }
  return std::nullopt;
}

void World::stack_onto(uint32_t ball_id, uint32_t base_id) {
  Ball& a = ball(ball_id);
  Ball& top = ball(stack_ids(base_id).top());
  top.above = ball_id;
  a.below = top.id;
  a.held = false;
  a.from_cap = false;
  a.flying = false;
  // Only a stack's base sways, glows and reveals; whatever the ball carried from a drag or a
  // hover would otherwise never settle and keep the world from ever going quiet.
  a.lean = 0.0;
  a.lean_vel = 0.0;
  a.highlight = 0.0;
  a.reveal = 1.0;
  const double former_vx = a.vx;
  a.vx = 0.0;
  a.vy = 0.0;
  Ball& p = ball(base_id);
  p.vx = 0.0;
  p.lean_vel += std::clamp(0.01 * former_vx, -2.0, 2.0) + kStackWobble;

  // The biggest ball always ends at the bottom, whichever was dropped.
  const StackIds s = stack_ids(base_id);
  std::array<double, StackIds::kMax> radii{};
  for (size_t i = 0; i < s.size; ++i) radii[i] = ball(s.ids[i]).r;
  std::sort(radii.begin(), radii.begin() + static_cast<std::ptrdiff_t>(s.size), std::greater<>());
  for (size_t i = 0; i < s.size; ++i) ball(s.ids[i]).r = radii[i];

  a.pop = 1.0;
  p.pop = 0.4;
  restack(base_id);
  if (s.size == 3) {
    complete_snowman(base_id);
  } else {
    puff(a.x, a.y + a.r, 6);
  }
}

void World::complete_snowman(uint32_t base_id) {
  const double s = rng.sign();
  Ball& p = ball(base_id);
  p.reveal = 0.0;
  p.facing = s;
  p.lean_vel += kSnowmanWobble;
  ++snowmen;
  throw_sparkles(*this, ball(stack_ids(base_id).top()));
  const Ball& base = ball(base_id);
  puff(base.x, base.y + base.r - 2.0, 12);
}

void World::build_snowman() {
  const std::optional<size_t> d = widest_visible_dock(*this);
  if (!d || docks[*d].width <= kSnowmanMinDock) return;
  const Surface& dock = docks[*d];
  const double x = dock.left + kSnowmanMargin + (dock.width - 2.0 * kSnowmanMargin) * rng.unit();
  const double t = dock.snow_top(x).y;
  const uint32_t base = new_ball(x, t - kSnowmanRadii[0] + 1.0, kSnowmanRadii[0], *d);
  const uint32_t middle = new_ball(x, t, kSnowmanRadii[1], *d);
  const uint32_t head = new_ball(x, t, kSnowmanRadii[2], *d);
  ball(base).above = middle;
  ball(middle).below = base;
  ball(middle).above = head;
  ball(head).below = middle;
  ball(base).facing = rng.sign();  // drawn for the sequence; completion draws the real one
  restack(base);
  complete_snowman(base);
  cull();
}

// --- scrub_docks: scrubbing dock snow ---

void World::scrub_docks(double dt) {
  roll_energy *= std::exp(-kEnergyDecay * dt);
  if (!config.snowballs || !config.dockSnow || drag) return;

  const double px = pointer.x;
  const double py = pointer.y;
  const auto found = std::find_if(docks.begin(), docks.end(), [&](const Surface& d) {
    return d.left <= px && px <= d.left + d.width;
  });
  if (found == docks.end()) return;
  Surface& dock = *found;
  const size_t dock_index = static_cast<size_t>(found - docks.begin());

  if (dock.hidden || !dock.on_columns(px)) return;
  const int64_t k = dock.column_at(px);
  const double b = dock.base_y(px).y;
  if (!(py <= b + kScrubBelowBase)) return;
  const double h = dock.heights[static_cast<size_t>(k)];
  const double top = b - h;
  if (!(py >= top - kScrubAboveSnow)) return;
  const double dx = px - prev_pointer.x;
  const double move = std::abs(dx);
  if (!(kScrubMinMove < move && move < kScrubMaxMove)) return;

  Ball* grow = nullptr;
  for (Ball& ball_ : balls) {
    if (ball_.cap || ball_.dock != dock_index || ball_.below || ball_.above || ball_.flying ||
        ball_.held) {
      continue;
    }
    if (std::abs(ball_.x - px) <= ball_.r + kGrowReach) {
      grow = &ball_;
      break;
    }
  }

  roll_energy += move;
  if (move > kStrokeMinMove) {
    const double dir = dx > 0.0 ? 1.0 : -1.0;
    if (dir != last_scrub_dir) {
      roll_energy += kReversalEnergy;
      last_scrub_dir = dir;
    }
  }

  const int64_t last = static_cast<int64_t>(dock.column_count()) - 1;
  const int64_t c0 = std::clamp(dock.column_at(std::min(prev_pointer.x, px)), int64_t{0}, last);
  const int64_t c1 = std::clamp(dock.column_at(std::max(prev_pointer.x, px)), int64_t{0}, last);

  if (grow != nullptr) {
    if (grow->r >= kMaxBallRadius) return;
    const double bite = 0.15 + 0.05 * move;
    double sum = 0.0;
    for (int64_t c = c0; c <= c1; ++c) {
      double& col = dock.heights[static_cast<size_t>(c)];
      if (!(col > kScrubbableDepth)) continue;
      const double take = std::min(bite, col - kThinSnow);
      col -= take;
      if (col < kThinSnow) col = 0.0;
      sum += take;
    }
    if (!(sum > 0.0)) return;
    dock.mark_changed();
    grow->r = std::min(std::sqrt((sum * 3.0 * kSnowPacking + kPi * (grow->r * grow->r)) / kPi),
                       kMaxBallRadius);
    const double nx = grow->x + (px - grow->x) * 0.25;
    grow->roll += (nx - grow->x) / grow->r;
    grow->x = nx;
    if (rng.unit() < kPuffChance) puff(px, top, 2);
    return;
  }

  if (!(h > kBirthDepth && roll_energy > kBirthEnergy)) return;
  roll_energy = 0.0;
  double taken = 0.0;
  const int64_t lo = std::clamp(k - kBirthReach, int64_t{0}, last);
  const int64_t hi = std::clamp(k + kBirthReach, int64_t{0}, last);
  for (int64_t c = lo; c <= hi; ++c) {
    double& col = dock.heights[static_cast<size_t>(c)];
    if (!(col > kThinSnow)) continue;
    const double take = col * 0.5;
    col -= take;
    taken += take;
  }
  const double sum = taken * 3.0 * kSnowPacking;
  dock.mark_changed();
  const double r = std::clamp(std::sqrt(sum / kPi) + 3.0, kBirthMinRadius, kBirthMaxRadius);
  const uint32_t id = new_ball(px, dock.snow_top(px).y - r + 1.0, r, dock_index);
  ball(id).pop = kBirthPop;
  cull();
  puff(px, top, 10);
}

// --- update_balls: automatic snowball, hover, animation and the drag trail ---

void World::animate_stacks(double dt, std::optional<uint32_t> hovered_base) {
  const double follow = std::min(kHighlightRate * dt, 1.0);
  const double pop_keep = std::exp(-kPopDecay * dt);
  for (Ball& base : balls) {
    if (base.below) continue;
    const double target = (base.held || hovered_base == base.id) ? 1.0 : 0.0;
    base.highlight += follow * (target - base.highlight);
    if (std::abs(base.highlight - target) <= kHighlightSnap) base.highlight = target;
    for (uint32_t id : stack_ids(base.id)) {
      Ball& b = ball(id);
      b.pop *= pop_keep;
      if (b.pop < kPopSnap) b.pop = 0.0;
    }
    if (base.reveal < 1.0) base.reveal = std::min(base.reveal + kRevealRate * dt, 1.0);
  }
}

void World::update_balls(double dt) {
  hover.reset();
  if (!config.snowballs || !config.dockSnow) {
    // Nothing new starts, but what is under way finishes: the held stack drops, and pops,
    // highlights and reveals run out so the world can fall quiet.
    end_drag();
    animate_stacks(dt, std::nullopt);
    return;
  }
  maybe_drop_auto_ball(*this);

  std::optional<uint32_t> hovered_base;
  if (!drag) {
    hover = hover_test(pointer.x, pointer.y);
    if (hover) hovered_base = base_of(ball(*hover)).id;
  }
  animate_stacks(dt, hovered_base);

  if (drag) {
    const Ball& held = ball(*drag);
    drag_trail.push_back(TrailSample{clock, held.x, held.y});
    std::erase_if(drag_trail, [&](const TrailSample& s) { return clock - s.t > kTrailAge; });
  }
}

}  // namespace glim
