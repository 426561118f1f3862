// Thrown snow: clumps, puffs and sparkles, brushing snow off caps, shaking, and the cap on
// the number of clumps and puffs.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/world.hpp"
#include "core/world_tunables.hpp"

namespace glim {
namespace {

constexpr double kClumpAlpha = 0.97;
// Below this, what is left of a shed total vanishes.
constexpr double kShedRemainder = 0.35;
// Below this r3 draw a piece of shed snow becomes a group of puffs instead of a clump.
constexpr double kPuffGroupChance = 0.22;
constexpr double kPuffGroupCost = 0.6;
constexpr double kShedClumpGrace = 0.3;

// A puff lives between these many seconds; the span is taken from the two ends so the
// product matches 1.1 - 0.5 in double precision.
constexpr double kPuffLifeMin = 0.5;
constexpr double kPuffLifeMax = 1.1;

// Puffs: drag, gravity up to a settling speed, and most of the wind.
constexpr double kPuffDrag = 2.0;
constexpr double kPuffGravity = 90.0;
constexpr double kPuffMaxFall = 70.0;
constexpr double kPuffWindShare = 0.8;
// Sparkles fall through air that slows them; they ignore the wind.
constexpr double kSparkleDrag = 2.5;
constexpr double kSparkleGravity = 160.0;
constexpr double kSparkleFallDrag = 1.5;
constexpr double kSparkleSpin = 14.0;

// Clump flight per 1/120 s substep.
constexpr double kClumpAirDrag = 0.995;
constexpr double kClumpGravity = 640.0;
// Big clumps hitting faster than this break apart.
constexpr double kSplatSpeed = 400.0;
constexpr double kSplatSize = 1.8;
constexpr uint64_t kSplatMinPieces = 2;
constexpr uint64_t kSplatExtraPieces = 3;  // 2 to 4 pieces
constexpr double kMinPieceSize = 1.0;
constexpr size_t kSplatPuffs = 3;
constexpr size_t kImpactPuffs = 3;  // plus 0 to 3 more when the snow stays
// Impacts stop raising puffs this close to the particle limit.
constexpr size_t kImpactPuffLimit = 5980;

// Brushing: the pointer must move at least kBrushMinMove and less than kBrushMaxMove units
// in one step, faster than kBrushMinSpeed.
constexpr double kBrushMinMove = 1.0;
constexpr double kBrushMaxMove = 400.0;
constexpr double kBrushMinSpeed = 30.0;
constexpr double kMaxThrowSpeed = 250.0;
// The blade reaches this far either side of the pointer's path and above the snow.
constexpr double kBladeReach = 12.0;
// A cap is out of reach when its ledge lies more than this above the swept box.
constexpr double kLedgeSlack = 3.0;
// A swipe with less horizontal travel than this counts as straight down.
constexpr double kVerticalSwipe = 0.5;
constexpr size_t kBrushClumpBudget = 6;
constexpr size_t kBrushPuffBudget = 12;
constexpr size_t kBrushPuffsPerCap = 4;
constexpr double kSnowPerBrushClump = 1.5;
constexpr double kFanDegrees = 15.0;  // thrown snow fans out by up to this much either way
constexpr double kMaxBrushDrop = 40.0;
constexpr double kBrushGrace = 0.25;
// Without clumps left the snow is pushed this far ahead of the centroid.
constexpr double kPushAhead = 6.0;
constexpr double kPushSpread = 2.0;

// Shake: caps toss their snow upwards; docks throw it in blocks of five columns.
constexpr double kShakeCapToss = -90.0;
constexpr size_t kShakeBlock = 5;
constexpr double kShakeMinBlock = 0.5;
constexpr double kShakeHalfWidth = 6.0;

}  // namespace

void World::puff(double x, double y, size_t n) {
  for (size_t i = 0; i < n && particles.size() < kMaxParticles; ++i) {
    const double r1 = rng.unit();
    const double r2 = rng.unit();
    const double r3 = rng.unit();
    const double r4 = rng.unit();
    const double r5 = rng.unit();
    const double r6 = rng.unit();
    const double r7 = rng.unit();
    Particle p;
    p.x = x + (12.0 * r1 - 6.0);
    p.y = y - 4.0 * r2;
    p.vx = 100.0 * r3 - 50.0;
    p.vy = 55.0 * r4 - 70.0;
    p.size = 0.6 + 0.7 * r5;
    p.alpha = 0.6 + 0.3 * r6;
    p.life = kPuffLifeMin + (kPuffLifeMax - kPuffLifeMin) * r7;
    p.kill_y = floor + kFloorMargin;
    p.kind = ParticleKind::Puff;
    particles.push_back(p);
  }
}

void World::add_clump(double x, double y, double vx, double vy, double size, double amount,
                      int64_t source, double grace) {
  if (particles.size() >= kMaxParticles) return;
  const double r1 = rng.unit();
  const double r2 = rng.unit();
  Particle clump;
  clump.x = x;
  clump.y = y;
  clump.vx = vx;
  clump.vy = vy;
  clump.size = size;
  clump.alpha = kClumpAlpha;
  clump.kill_y = floor + kFloorMargin;
  clump.amount = amount;
  clump.source = source;
  clump.grace = grace;
  clump.angle = 2.0 * std::numbers::pi * r1;
  clump.spin = 0.01 * vx + (12.0 * r2 - 6.0);
  clump.kind = ParticleKind::Clump;
  particles.push_back(clump);
}

void World::shed_snow(double x, double y, double total, double vx, double vy, int64_t source,
                      double half_width, Drop drop) {
  const bool dropping = drop == Drop::Yes;
  while (total > kShedRemainder && particles.size() < kMaxParticles) {
    const double r1 = rng.unit();
    const double r2 = rng.unit();
    const double r3 = rng.unit();
    const double px = x + (2.0 * r1 - 1.0) * half_width;
    const double py = y + (3.0 * r2 - 1.5);
    if (r3 >= kPuffGroupChance) {
      const double r4 = rng.unit();
      const double r5 = rng.unit();
      const double r6 = rng.unit();
      const double r7 = rng.unit();
      const double size = 1.7 + 1.8 * r4;
      const double share = std::min(total, 0.9 * size);
      const double w = 0.3 + 0.2 * r5;
      const double cvx = (28.0 * r6 - 14.0) + w * vx;
      const double cvy = dropping ? 12.0 * r7 : (30.0 * r7 - 25.0) + w * vy;
      add_clump(px, py, cvx, cvy, size, share, source, kShedClumpGrace);
      total -= share;
    } else {
      // A group of three puffs, added even past the particle limit.
      for (int i = 0; i < 3; ++i) {
        const double q1 = rng.unit();
        const double q2 = rng.unit();
        const double q3 = rng.unit();
        const double q4 = rng.unit();
        const double q5 = rng.unit();
        const double q6 = rng.unit();
        Particle puff;
        puff.x = px + (6.0 * q1 - 3.0);
        puff.y = py;
        puff.vx = (50.0 * q2 - 25.0) + 0.3 * vx;
        puff.vy = dropping ? 15.0 * q3 : (35.0 * q3 - 30.0) + 0.2 * vy;
        puff.size = 0.6 + 0.6 * q4;
        puff.alpha = 0.5 + 0.35 * q5;
        puff.life = 0.9 + 0.9 * q6;
        puff.kill_y = floor + kFloorMargin;
        puff.kind = ParticleKind::Puff;
        particles.push_back(puff);
      }
      total -= kPuffGroupCost;
    }
  }
}

void World::shed_drop(const SnowDrop& d) {
  shed_snow(d.x, d.y, d.amount, d.vx, d.vy, static_cast<int64_t>(d.source), d.half_width, d.drop);
}

bool World::move_puff(Particle& p, double dt) const {
  p.vx *= std::max(0.0, 1.0 - kPuffDrag * dt);
  p.vy = std::min(p.vy + kPuffGravity * dt, kPuffMaxFall);
  p.y += p.vy * dt;
  p.x += (p.vx + kPuffWindShare * wind) * dt;
  p.life -= dt;
  return !(p.life <= 0.0 || p.y > p.kill_y);
}

bool World::move_sparkle(Particle& p, double dt) {
  p.vx *= std::max(0.0, 1.0 - kSparkleDrag * dt);
  p.vy = (p.vy + kSparkleGravity * dt) * std::max(0.0, 1.0 - kSparkleFallDrag * dt);
  p.y += p.vy * dt;
  p.x += p.vx * dt;
  p.phase += kSparkleSpin * dt;
  p.life -= dt;
  return !(p.life <= 0.0 || p.y > p.kill_y);
}

void World::brush_caps() {
  if (!config.windowSnow || drag.has_value()) return;
  const Vec2 d = pointer - prev_pointer;
  const double move = d.length();
  const double speed = pointer_velocity.length();
  if (!(move >= kBrushMinMove && move < kBrushMaxMove && speed > kBrushMinSpeed)) return;

  // Drawn even when no cap is touched, so the sequence does not depend on the desktop.
  const double r = rng.unit();
  const double throw_speed = std::min(speed * (0.2 + 0.2 * r), kMaxThrowSpeed);
  const Vec2 dir = pointer_velocity / speed;
  size_t clump_budget = kBrushClumpBudget;
  size_t puff_budget = kBrushPuffBudget;
  for (const uint64_t handle : window_order) {
    const auto it = caps.find(handle);
    if (it == caps.end()) continue;
    Surface& cap = it->second;
    if (cap.hidden || cap.blocked) continue;
    brush_cap(cap, throw_speed, dir, clump_budget, puff_budget);
  }
}

void World::brush_cap(Surface& cap, double throw_speed, Vec2 dir, size_t& clump_budget,
                      size_t& puff_budget) {
  const Vec2 from = prev_pointer;
  const Vec2 to = pointer;
  const Vec2 d = to - from;
  const double box_left = std::min(from.x, to.x) - kBladeReach;
  const double box_right = std::max(from.x, to.x) + kBladeReach;
  const double box_top = std::min(from.y, to.y);
  const double box_bottom = std::max(from.y, to.y);
  if (!(cap.top + kLedgeSlack >= box_top && cap.top - cap.max_depth - kBladeReach <= box_bottom)) {
    return;
  }
  const double a = std::max(box_left, cap.left);
  const double b = std::min(box_right, cap.left + cap.width);
  if (!(a < b)) return;

  const int64_t last = static_cast<int64_t>(cap.column_count()) - 1;
  const auto column = [&](double x) { return std::clamp<int64_t>(cap.column_at(x), 0, last); };
  const int64_t k0 = column(a);
  const int64_t k1 = column(b);
  double sum = 0.0;
  double sx = 0.0;
  double sy = 0.0;
  for (int64_t k = k0; k <= k1; ++k) {
    double& hc = cap.heights[static_cast<size_t>(k)];
    if (!(hc > kThinSnow)) continue;
    const double cx = cap.column_center(static_cast<size_t>(k));
    if (!cap.in_span(cx)) continue;
    const double ty = cap.top + cap.corner_drop(cx) - hc;
    Vec2 blade = to;
    if (!(std::abs(d.x) < kVerticalSwipe)) {
      const double s = std::clamp((cx - from.x) / d.x, 0.0, 1.0);
      blade = from + d * s;
    }
    if (std::abs(cx - blade.x) > kBladeReach || ty - kBladeReach > blade.y) continue;
    // The snow is cut to one unit below the blade.
    const double cut = std::min(hc, std::max(0.0, cap.base_y(cx).y - blade.y - 1.0));
    if (!(cut < hc)) continue;
    const double removed = hc - cut;
    sum += removed;
    sx += cx * removed;
    sy += ty * removed;
    hc = cut < kThinSnow ? 0.0 : cut;
  }
  if (!(sum > 0.0)) return;

  cap.mark_changed();
  const double mx = sx / sum;
  const double my = sy / sum;
  if (clump_budget == 0) {
    // Out of clumps: the snow is pushed along instead of thrown.
    cap.deposit(mx + kPushAhead * dir.x, sum, kPushSpread, Texture::Even);
  } else {
    const size_t n =
        std::min(static_cast<size_t>(std::ceil(sum / kSnowPerBrushClump)), clump_budget);
    const double share = sum / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
      const double a1 = rng.unit();
      const double a2 = rng.unit();
      const double a3 = rng.unit();
      const double a4 = rng.unit();
      const double angle = (-kFanDegrees + 2.0 * kFanDegrees * a1) * (std::numbers::pi / 180.0);
      const double c = std::cos(angle);
      const double sn = std::sin(angle);
      const double vx = (dir.x * c - dir.y * sn) * throw_speed;
      const double vy =
          std::min((dir.x * sn + dir.y * c) * throw_speed, kMaxBrushDrop) - (10.0 + 50.0 * a2);
      add_clump(mx + (8.0 * a4 - 4.0), my - 1.0, vx, vy, 1.6 + 1.4 * a3, share,
                static_cast<int64_t>(cap.id), kBrushGrace);
    }
    clump_budget -= n;
  }

  const size_t m = std::min(puff_budget, kBrushPuffsPerCap);
  for (size_t i = 0; i < m; ++i) {
    const double b1 = rng.unit();
    const double b2 = rng.unit();
    const double b3 = rng.unit();
    const double b4 = rng.unit();
    const double b5 = rng.unit();
    const double b6 = rng.unit();
    const double b7 = rng.unit();
    if (particles.size() >= kMaxParticles) continue;  // the draws are made all the same
    Particle p;
    p.x = mx + (10.0 * b1 - 5.0);
    p.y = my - 3.0 * b2;
    p.vx = (40.0 * b3 - 20.0) + throw_speed * dir.x * 0.5;
    p.vy = -(10.0 + 35.0 * b4);
    p.size = 0.6 + 0.5 * b5;
    p.alpha = 0.5 + 0.3 * b6;
    p.life = 0.4 + 0.5 * b7;
    p.kill_y = floor + kFloorMargin;
    p.kind = ParticleKind::Puff;
    particles.push_back(p);
  }
  puff_budget -= m;
}

bool World::fly_clump(Particle& c, double h) {
  const double vx1 = c.vx * kClumpAirDrag;
  const double vy1 = c.vy + kClumpGravity * h;
  const double x1 = c.x + vx1 * h;
  const double y1 = c.y + vy1 * h;
  if (y1 > c.kill_y) return true;
  const double grace1 = c.grace - h;
  const double angle1 = c.angle + c.spin * h;

  for (const LandingGrid::Entry& e : scratch.grid.candidates(x1)) {
    if (x1 < e.left || x1 > e.right) continue;
    Surface& s = *scratch.targets[e.target].surface;
    // A clump may not fall straight back onto the surface it just left.
    if (grace1 > 0.0 && c.source == static_cast<int64_t>(s.id)) continue;
    const double t = s.snow_top(x1).y;
    if (!(t <= y1 && t + kLandTolerance >= c.y && s.in_span(x1))) continue;

    size_t puffs;
    const double speed = Vec2{vx1, vy1}.length();
    if (speed > kSplatSpeed && c.size > kSplatSize) {
      const uint64_t k = rng.below(kSplatExtraPieces) + kSplatMinPieces;
      for (uint64_t j = 0; j < k; ++j) {
        const double p1 = rng.unit();
        const double p2 = rng.unit();
        const double p3 = rng.unit();
        Particle piece;
        piece.x = x1;
        piece.y = t - 1.0;
        piece.vx = (120.0 * p1 - 60.0) + 0.35 * vx1;
        piece.vy = -std::abs(vy1) * (0.15 + 0.2 * p2);
        piece.size = std::max(c.size * (0.45 + 0.2 * p3), kMinPieceSize);
        piece.amount = c.amount / static_cast<double>(k);
        scratch.pieces.push_back(piece);
      }
      puffs = kSplatPuffs;
    } else {
      s.deposit(x1, c.amount, (c.size / 3.0 + 0.7) * 2.6, Texture::Uneven);
      thrown_landed += c.amount;
      puffs = kImpactPuffs + static_cast<size_t>(rng.next_u64() & 3u);
    }
    scratch.impacts.push_back(Impact{x1, t, puffs});
    s.mark_changed();
    return true;
  }
  c.x = x1;
  c.y = y1;
  c.vx = vx1;
  c.vy = vy1;
  c.grace = grace1;
  c.angle = angle1;
  return false;
}

void World::find_clumps() {
  size_t from = scratch.clumps_size;
  if (scratch.clumps_pass != scratch.pass || particles.size() < from) {
    scratch.clumps.clear();
    scratch.puffs = 0;
    scratch.clumps_pass = scratch.pass;
    from = 0;
  }
  for (size_t i = from; i < particles.size(); ++i) {
    const ParticleKind kind = particles[i].kind;
    if (kind == ParticleKind::Clump) scratch.clumps.push_back(static_cast<uint32_t>(i));
    if (kind == ParticleKind::Puff) ++scratch.puffs;
  }
  scratch.clumps_size = particles.size();
}

void World::substep_clumps(double h) {
  scratch.reserve_once();
  landing_targets_into(scratch.targets);
  scratch.grid.build(scratch.targets, Crests::Skip);
  scratch.pieces.clear();
  scratch.impacts.clear();
  find_clumps();

  // The clumps in list order. A clump that is gone takes the last particle into its slot,
  // which is then visited again when that particle is a clump, as a scan of the whole list
  // would do.
  std::vector<uint32_t>& order = scratch.clumps;
  size_t k = 0;
  while (k < order.size()) {
    const size_t i = order[k];
    if (!fly_clump(particles[i], h)) {
      ++k;
      continue;
    }
    const size_t last = particles.size() - 1;
    if (i != last) particles[i] = particles[last];
    particles.pop_back();
    if (i != last && order.back() == last) {
      order.pop_back();  // that clump now sits at i
    } else {
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  scratch.clumps_size = particles.size();

  // Splat pieces may land anywhere at once, even where they came from.
  for (const Particle& p : scratch.pieces) {
    add_clump(p.x, p.y, p.vx, p.vy, p.size, p.amount, kNoSource, 0.0);
  }
  for (const Impact& impact : scratch.impacts) {
    if (particles.size() >= kImpactPuffLimit) break;
    puff(impact.x, impact.y, impact.puffs);
  }
  scratch.pieces.clear();
  scratch.impacts.clear();
}

void World::shake() {
  const SnowSpawn spawn = [this](const SnowDrop& d) { shed_drop(d); };
  // A fixed order keeps the random draws of a replay independent of the table's layout:
  // window order, then the caps of windows the latest scan missed, by handle.
  std::vector<uint64_t> order = window_order;
  std::vector<uint64_t> missed;
  for (const auto& [handle, cap] : caps) {
    if (std::find(order.begin(), order.end(), handle) == order.end()) missed.push_back(handle);
  }
  std::sort(missed.begin(), missed.end());
  order.insert(order.end(), missed.begin(), missed.end());
  for (uint64_t handle : order) {
    const auto it = caps.find(handle);
    if (it != caps.end() && !it->second.hidden) {
      it->second.shed(1.0, 0.0, kShakeCapToss, ShedMode::Thrown, spawn);
    }
  }
  auto empty = [](Surface& s) {
    std::fill(s.heights.begin(), s.heights.end(), 0.0);
    s.spill_left = s.spill_right = 0.0;
    s.spill_left_age = s.spill_right_age = 0.0;
    s.mark_changed();
  };
  for (auto& [handle, cap] : caps) empty(cap);

  for (Surface& dock : docks) {
    const size_t n = dock.column_count();
    for (size_t first = 0; !dock.hidden && first < n; first += kShakeBlock) {
      const size_t end = std::min(first + kShakeBlock, n);
      double b = 0.0;
      for (size_t k = first; k < end; ++k) b += dock.heights[k];
      if (!(b > kShakeMinBlock)) continue;
      const double s1 = rng.unit();
      const double s2 = rng.unit();
      const double centre = static_cast<double>(std::min(first + 2, n - 1));
      shed_snow(dock.left + (centre + 0.5) * Surface::kColumnWidth,
                dock.top - b / static_cast<double>(kShakeBlock), b, 160.0 * s1 - 80.0,
                -(120.0 + 140.0 * s2), static_cast<int64_t>(dock.id), kShakeHalfWidth, Drop::No);
    }
    empty(dock);
  }

  if (plow) {
    plow->load = 0.0;
    plow->state = PlowState::Raising;
    plow->timer = 0.0;
  }
}

void World::cap_thrown_particles() {
  find_clumps();
  const size_t thrown = scratch.clumps.size() + scratch.puffs;
  if (thrown <= kMaxThrownParticles) return;
  scratch.clumps_size = SIZE_MAX;  // the list is thinned out below
  // The oldest come first in the list; everything else keeps its order.
  size_t excess = thrown - kMaxThrownParticles;
  size_t kept = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    const ParticleKind kind = particles[i].kind;
    if (excess > 0 && (kind == ParticleKind::Clump || kind == ParticleKind::Puff)) {
      --excess;
      continue;
    }
    if (kept != i) particles[kept] = particles[i];
    ++kept;
  }
  particles.resize(kept);
}

}  // namespace glim
