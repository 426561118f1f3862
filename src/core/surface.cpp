#include "core/surface.hpp"
#include "core/world_tunables.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace glim {
namespace {

// Capacity: snow starts this deep at an end and rises by kCapacitySlope per unit of length.
constexpr double kCapacityStart = 0.6;
constexpr double kCapacitySlope = 0.5;
// Share of the corner radius kept clear of snow at each end.
constexpr double kCornerClearance = 0.35;
// Texture on the capacity: +-12 %.
constexpr double kCapacityTexture = 0.12;

// Deposit reaches at most this many columns.
constexpr size_t kMaxDepositColumns = 64;
constexpr double kDepositUnevenness = 0.35;

// Neighbouring columns further apart than this avalanche.
constexpr double kAvalancheStep = 1.1;
// Crumbs: a column thinner than this between neighbours thinner than kCrumbNeighbour goes.
constexpr double kCrumbDepth = 0.08;
constexpr double kCrumbNeighbour = 0.1;

constexpr double kSnapDisplay = 0.0001;
constexpr double kRiseRate = 5.0;
constexpr double kDropRate = 28.0;
// Displayed change that makes cached geometry worth rebuilding.
constexpr double kRedrawChange = 0.12;

constexpr double kVisibleDepth = 0.4;
constexpr double kVisibleSpill = 0.3;

// Spill hanging over an end drops when it exceeds this much or has hung this long.
constexpr double kSpillDropAmount = 9.0;
constexpr double kSpillDropAge = 0.18;
constexpr double kSpillHalfWidth = 4.0;
constexpr double kShedHalfWidth = 6.0;
constexpr size_t kShedGroupColumns = 4;

constexpr double kFadeTime = 0.15;

// The prefill layer fades in over this length from each end.
constexpr double kPrefillRamp = 40.0;

}  // namespace

size_t Surface::column_count_for(double width) {
  // A non-positive or non-finite width still gives the minimum of two columns.
  if (!(width > 0.0) || !std::isfinite(width)) return 2;
  return std::max(static_cast<size_t>(std::ceil(width / kColumnWidth)), size_t{2});
}

Surface::Surface(uint64_t id_, double left_, double top_, double width_, double max_depth_,
                 double corner_radius_)
    : id(id_),
      left(left_),
      top(top_),
      width(width_),
      max_depth(max_depth_),
      corner_radius(corner_radius_) {
  const size_t n = column_count_for(width);
  heights.assign(n, 0.0);
  displayed.assign(n, 0.0);
  regenerate_noise();
  spans.emplace_back(left, left + width);
}

void Surface::regenerate_noise() {
  const size_t n = heights.size();
  // Only the low 16 bits of the wrapped product matter.
  const double phase = static_cast<double>((id * 31153u) % 65536u) / 6553.6;
  noise.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double fi = static_cast<double>(i);
    const double v = 0.6 * std::sin(0.19 * fi + phase) + 0.4 * std::sin(0.071 * fi + 1.7 * phase);
    noise[i] = std::clamp(v, -1.0, 1.0);
  }
}

int64_t Surface::column_at(double x) const {
  return static_cast<int64_t>(std::floor((x - left) / kColumnWidth));
}

bool Surface::on_columns(double x) const {
  const double f = std::floor((x - left) / kColumnWidth);
  return f >= 0.0 && f < static_cast<double>(heights.size());
}

double Surface::corner_drop(double x) const {
  const double d = std::min(x - left, left + width - x);
  const double r = corner_radius;
  if (d >= r) return 0.0;
  if (d <= 0.0) return r;
  const double e = r - d;
  return r - std::sqrt(std::max(r * r - e * e, 0.0));
}

double Surface::capacity(size_t i) const {
  const double c = column_center(i);
  const double e = std::min(c - left, left + width - c) - kCornerClearance * corner_radius;
  if (e <= 0.0) return 0.0;
  return std::min(kCapacitySlope * e + kCapacityStart,
                  max_depth * (1.0 + kCapacityTexture * noise[i]));
}

const double* Surface::capacities() const {
  CapacityCache& c = capacity_cache_;
  const size_t n = heights.size();
  if (!c.valid || c.columns != n || c.left != left || c.width != width ||
      c.corner_radius != corner_radius || c.max_depth != max_depth) {
    c.values.resize(n);
    for (size_t i = 0; i < n; ++i) c.values[i] = capacity(i);
    c.left = left;
    c.width = width;
    c.corner_radius = corner_radius;
    c.max_depth = max_depth;
    c.columns = n;
    c.valid = true;
  }
  return c.values.data();
}

bool Surface::has_visible_snow() const {
  if (spill_left > kVisibleSpill || spill_right > kVisibleSpill) return true;
  for (size_t i = 0; i < heights.size(); ++i) {
    if (heights[i] > kVisibleDepth || displayed[i] > kVisibleDepth) return true;
  }
  return false;
}

void Surface::move_resize(double new_left, double new_top, double new_width) {
  left = new_left;
  top = new_top;
  if (std::abs(new_width - width) <= 0.5) return;

  const size_t n = heights.size();
  const size_t m = column_count_for(new_width);
  auto resample = [n, m](const std::vector<double>& old) {
    std::vector<double> out(m);
    for (size_t k = 0; k < m; ++k) {
      const double g =
          static_cast<double>(k) / static_cast<double>(m - 1) * static_cast<double>(n - 1);
      const size_t g0 = std::min(static_cast<size_t>(g), n - 1);
      const size_t g1 = std::min(g0 + 1, n - 1);
      const double t = g - static_cast<double>(g0);
      out[k] = old[g0] * (1.0 - t) + old[g1] * t;
    }
    return out;
  };
  heights = resample(heights);
  displayed = resample(displayed);
  width = new_width;
  regenerate_noise();
  capacity_cache_.valid = false;
  for (size_t i = 0; i < m; ++i) {
    const double cap = capacity(i);
    heights[i] = std::min(heights[i], cap);
    displayed[i] = std::min(displayed[i], cap);
  }
  mark_changed();
}

void Surface::deposit(double x, double amount, double spread, Texture texture) {
  const size_t n = heights.size();
  const double f = (x - left) / kColumnWidth;
  if (!(f >= 0.0)) return;
  const double ff = std::floor(f);
  if (ff >= static_cast<double>(n)) return;
  const int64_t fi = static_cast<int64_t>(ff);
  const int64_t half = static_cast<int64_t>(std::ceil(std::max(2.5 * spread, 6.0)));
  const int64_t from = std::max<int64_t>(fi - half, 0);
  int64_t to = std::min<int64_t>(fi + half, static_cast<int64_t>(n) - 1);
  to = std::min<int64_t>(to, from + static_cast<int64_t>(kMaxDepositColumns) - 1);

  std::array<double, kMaxDepositColumns> weight{};
  const double centre = f - 0.5;
  const double denom = 2.0 * (spread * spread);
  double total = 0.0;
  for (int64_t j = from; j <= to; ++j) {
    const double dj = static_cast<double>(j) - centre;
    double w = std::exp(-(dj * dj) / denom);
    if (texture == Texture::Uneven) w *= 1.0 + kDepositUnevenness * noise[static_cast<size_t>(j)];
    weight[static_cast<size_t>(j - from)] = w;
    total += w;
  }
  if (!(total > 0.0)) return;
  for (int64_t j = from; j <= to; ++j) {
    const size_t i = static_cast<size_t>(j);
    heights[i] =
        std::min(capacity(i), heights[i] + amount * weight[static_cast<size_t>(j - from)] / total);
  }
}

namespace {

// The sweep's diffusion and avalanche shares for a step of dt.
double sweep_k(double dt) { return std::min(0.35 * dt, 0.2); }
double sweep_k2(double dt) { return std::min(7.0 * dt, 0.45); }
// The share of the snow above capacity that slides away in a step of dt.
double slide_share(double dt) { return std::min(8.0 * dt, 1.0); }

// Diffusion plus avalanching between a column holding a (already updated) and its right
// neighbour b: the flow from a to b. A flow is limited to the snow on its giving side; with
// k + k2 <= 0.65 and depths >= 0 the flow is at most 0.65 of the difference, which never
// exceeds the giving column, so the limit cannot bind and is left out of this hot loop.
inline double sweep_flow(double a, double b, double k, double k2) {
  const double delta = a - b;
  const double mag = std::abs(delta);
  const double slide = mag > kAvalancheStep ? std::copysign(mag - kAvalancheStep, delta) * k2 : 0.0;
  return k * delta + slide;
}

// Snow above a column's capacity slides away: the share r of the excess.
inline double above_capacity_slides(double v, double cap, double r) {
  return v > cap ? v - (v - cap) * r : v;
}

// Crumbs: column i, an isolated speck, is cleared. Reads its neighbours as they stand.
inline void clear_crumb(double* h, size_t i, size_t n) {
  const double v = h[i];
  if (!(v > 0.0 && v < kCrumbDepth)) return;
  const bool left_low = i == 0 || h[i - 1] < kCrumbNeighbour;
  const bool right_low = i + 1 == n || h[i + 1] < kCrumbNeighbour;
  if (left_low && right_low) h[i] = 0.0;
}

// How the drawn depths follow the true ones in a step.
struct EaseRates {
  double rise = 0.0;
  double fall = 0.0;
  explicit EaseRates(double dt)
      : rise(1.0 - std::exp(-kRiseRate * dt)), fall(1.0 - std::exp(-kDropRate * dt)) {}
};

// One drawn column follows its true depth; most keeps the largest step taken. A changed
// surface drops at once.
inline void ease_column(double target, double& shown, bool changed, const EaseRates& e,
                        double& most) {
  const double d = target - shown;
  if (std::abs(d) < kSnapDisplay) {
    shown = target;
    return;
  }
  double step;
  if (d > 0.0) {
    step = d * e.rise;
    shown += step;
  } else if (changed) {
    step = d;
    shown = target;
  } else {
    step = d * e.fall;
    shown += step;
  }
  most = std::max(most, std::abs(step));
}

// A surface in the settle-and-ease sweep: each column, once the sweep has passed it, loses
// what lies above its capacity; once its right neighbour has, it loses a crumb and its drawn
// depth eases. That is settle followed by ease_display, column by column: the capacity and
// crumb rules read nothing further right than the next column, and easing reads only its own.
struct EaseLane {
  double* h = nullptr;
  const double* cap = nullptr;
  double* shown = nullptr;
  size_t n = 0;
  size_t next = 1;     // the column the sweep reads next; columns below next - 2 are done
  double carry = 0.0;  // the updated value of column next - 1, not yet stored
  double most = 0.0;   // the largest display step so far
  bool changed = false;
  Surface* owner = nullptr;
};

struct SettleRates {
  double k = 0.0;
  double k2 = 0.0;
  double r = 0.0;
  EaseRates ease;
  explicit SettleRates(double dt)
      : k(sweep_k(dt)), k2(sweep_k2(dt)), r(slide_share(dt)), ease(dt) {}
};

// Moves one lane a column on, with every bounds check: for a lane's first and last columns.
void settle_ease_column(EaseLane& e, const SettleRates& q) {
  const size_t c = e.next;
  if (c < e.n) {
    const double b = e.h[c];
    const double flow = sweep_flow(e.carry, b, q.k, q.k2);
    e.h[c - 1] = above_capacity_slides(e.carry - flow, e.cap[c - 1], q.r);
    e.carry = b + flow;
  } else {
    e.h[c - 1] = above_capacity_slides(e.carry, e.cap[c - 1], q.r);
  }
  if (c >= 2) {
    clear_crumb(e.h, c - 2, e.n);
    ease_column(e.h[c - 2], e.shown[c - 2], e.changed, q.ease, e.most);
  }
  if (c == e.n) {
    clear_crumb(e.h, c - 1, e.n);
    ease_column(e.h[c - 1], e.shown[c - 1], e.changed, q.ease, e.most);
  }
  ++e.next;
}

// Moves each of the L lanes `count` columns on, the lanes interleaved so their chains overlap.
// Every lane has finished its first column and has more than `count` columns still to read.
template <size_t L>
void settle_ease_lanes(EaseLane* lanes, size_t count, const SettleRates& q) {
  // Locals, so that the stores through the column pointers cannot alias the lane state.
  double* h[L];
  const double* cap[L];
  double* shown[L];
  double a[L];
  double most[L];
  bool changed[L];
  for (size_t l = 0; l < L; ++l) {
    const EaseLane& e = lanes[l];
    h[l] = e.h + e.next;
    cap[l] = e.cap + e.next;
    shown[l] = e.shown + e.next;
    a[l] = e.carry;
    most[l] = e.most;
    changed[l] = e.changed;
  }
  for (size_t j = 0; j < count; ++j) {
    // Unrolled, so the lanes' state stays in registers.
#pragma GCC unroll 4
    for (size_t l = 0; l < L; ++l) {
      // Column next + j is read, next + j - 1 stored, next + j - 2 finished.
      double* col = h[l] + j;
      const double b = col[0];
      const double flow = sweep_flow(a[l], b, q.k, q.k2);
      col[-1] = above_capacity_slides(a[l] - flow, cap[l][j - 1], q.r);
      a[l] = b + flow;
      const double v = col[-2];
      double target = v;
      if (v > 0.0 && v < kCrumbDepth && col[-3] < kCrumbNeighbour && col[-1] < kCrumbNeighbour) {
        col[-2] = target = 0.0;
      }
      ease_column(target, shown[l][j - 2], changed[l], q.ease, most[l]);
    }
  }
  for (size_t l = 0; l < L; ++l) {
    lanes[l].next += count;
    lanes[l].carry = a[l];
    lanes[l].most = most[l];
  }
}

}  // namespace

void Surface::settle(double dt) {
  // A negative dt would reverse the flow and break the bound above; it settles nothing.
  const size_t n = heights.size();
  if (n < 2 || dt < 0.0) return;
  const double k = sweep_k(dt);
  const double k2 = sweep_k2(dt);
  double* h = heights.data();
  // One sweep left to right on the values already updated.
  double a = h[0];
  for (size_t c = 1; c < n; ++c) {
    const double b = h[c];
    const double flow = sweep_flow(a, b, k, k2);
    h[c - 1] = a - flow;
    a = b + flow;
  }
  h[n - 1] = a;
  settle_after_sweep(dt);
}

void Surface::settle_and_ease_all(std::span<Surface* const> surfaces, double dt) {
  if (dt < 0.0) {
    for (Surface* s : surfaces) s->ease_display(dt);
    return;
  }
  const SettleRates q(dt);

  constexpr size_t kLanes = 4;
  EaseLane lanes[kLanes];
  size_t active = 0;
  size_t queued = 0;
  for (;;) {
    while (active < kLanes && queued < surfaces.size()) {
      Surface* s = surfaces[queued++];
      if (s->heights.size() < 2) {
        s->ease_display(dt);
        continue;
      }
      EaseLane& e = lanes[active++];
      e = EaseLane{s->heights.data(), s->capacities(), s->displayed.data(), s->heights.size(), 1,
                   s->heights[0], 0.0, s->changed, s};
      // The first two columns pass here, so the side-by-side loop needs no bounds checks.
      settle_ease_column(e, q);
      if (e.next < e.n) settle_ease_column(e, q);
    }
    if (active == 0) return;
    size_t count = lanes[0].n - lanes[0].next;
    for (size_t l = 1; l < active; ++l) count = std::min(count, lanes[l].n - lanes[l].next);
    switch (active) {
      case 4: settle_ease_lanes<4>(lanes, count, q); break;
      case 3: settle_ease_lanes<3>(lanes, count, q); break;
      case 2: settle_ease_lanes<2>(lanes, count, q); break;
      default: settle_ease_lanes<1>(lanes, count, q); break;
    }
    // Finished lanes store and finish their last columns and make room for the next surfaces.
    for (size_t l = active; l-- > 0;) {
      EaseLane& e = lanes[l];
      if (e.next < e.n) continue;
      settle_ease_column(e, q);
      e.owner->note_display_change(e.most);
      --active;
      lanes[l] = lanes[active];
    }
  }
}

void Surface::settle_after_sweep(double dt) {
  const size_t n = heights.size();
  double* h = heights.data();
  const double r = slide_share(dt);
  const double* cap = capacities();
  for (size_t i = 0; i < n; ++i) h[i] = above_capacity_slides(h[i], cap[i], r);
  for (size_t i = 0; i < n; ++i) clear_crumb(h, i, n);
}

bool Surface::ease_display(double dt) {
  const size_t n = heights.size();
  const EaseRates e(dt);
  double most = 0.0;
  for (size_t i = 0; i < n; ++i) ease_column(heights[i], displayed[i], changed, e, most);
  note_display_change(most);
  return changed;
}

void Surface::note_display_change(double most) {
  display_change += most;
  if (display_change >= kRedrawChange || (changed && most > 0.0)) {
    display_change = 0.0;
    ++change_count;
  }
}

void Surface::melt(double amount) {
  for (double& v : heights) {
    if (v > 0.0) {
      v -= amount;
      if (v < kThinSnow) v = 0.0;
    }
  }
}

void Surface::shed(double fraction, double vx, double vy, ShedMode mode, const SnowSpawn& spawn) {
  const size_t n = heights.size();
  if (!(fraction > 0.0) || n == 0) return;
  double most = 0.0;
  double sum = 0.0;
  for (double v : heights) {
    most = std::max(most, v);
    sum += v;
  }
  const double mean = sum / static_cast<double>(n);
  if (most <= kThinSnow) return;

  const bool sideways = mode == ShedMode::Thrown && std::abs(vx) > std::abs(vy);
  double amount = 0.0;
  double weight = 0.0;
  double wx = 0.0;
  double wy = 0.0;
  size_t group = 0;
  auto flush = [&] {
    if (amount > 0.0 && weight > 0.0) {
      spawn(SnowDrop{wx / weight, wy / weight, amount, vx, vy, id, kShedHalfWidth,
                     mode == ShedMode::Dropped ? Drop::Yes : Drop::No});
    }
    amount = weight = wx = wy = 0.0;
    group = 0;
  };

  for (size_t i = 0; i < n; ++i) {
    const double h = heights[i];
    if (!(h > 0.0)) continue;
    const double c = column_center(i);
    double take;
    if (mode == ShedMode::Dropped && fraction >= 1.0) {
      // Everything goes: the share formula alone would leave up to 0.04 of the deepest
      // column on shallow ones, and a dropped cap must end bare.
      take = h;
    } else if (sideways) {
      const double side = vx > 0.0 ? left + width - c : c - left;
      take = fraction * h * ((side / width) * 1.2 + 0.5) * (0.6 * h / most + 0.7);
    } else if (mode == ShedMode::Heaps) {
      take = fraction * h * std::max(0.0, (h - 1.1 * mean) / most) * 2.0;
    } else {
      take = fraction * h * (0.6 * h / most + 0.7);
    }
    const double w = std::min(h, take);
    if (!(w > 0.0)) continue;
    double rest = h - w;
    double crumbs = 0.0;
    if (rest < kThinSnow) {
      crumbs = rest;
      rest = 0.0;
    }
    heights[i] = rest;
    // Snow removed where the ledge is covered by another window vanishes, crumbs included,
    // so every clump has a centroid on a visible part of the ledge.
    if (!in_span(c)) continue;
    amount += w + crumbs;
    weight += w;
    wx += c * w;
    wy += (top + corner_drop(c) - h) * w;
    if (++group == kShedGroupColumns) flush();
  }
  flush();
  mark_changed();
}

void Surface::prefill() {
  const size_t n = heights.size();
  for (size_t i = 0; i < n; ++i) {
    const double c = column_center(i);
    const double e0 = std::min(c - left, left + width - c);
    const double s = std::clamp(e0 / kPrefillRamp, 0.0, 1.0);
    const double smooth = (3.0 - 2.0 * s) * (s * s);
    heights[i] = std::min(capacity(i), smooth * (1.0 + 0.3 * noise[i]) * 0.5 * max_depth);
  }
}

void Surface::restore(const std::vector<double>& profile) {
  const size_t m = profile.size();
  if (m < 2) return;
  const size_t n = heights.size();
  const double scale = static_cast<double>(std::max<size_t>(n - 1, 1));
  for (size_t i = 0; i < n; ++i) {
    const double g = static_cast<double>(i) / scale * static_cast<double>(m - 1);
    const size_t g0 = std::min(static_cast<size_t>(g), m - 1);
    const size_t g1 = std::min(g0 + 1, m - 1);
    const double t = g - static_cast<double>(g0);
    double v = profile[g0] * (1.0 - t) + profile[g1] * t;
    // A damaged stored value must not poison the height field.
    if (!std::isfinite(v)) v = 0.0;
    heights[i] = std::min(capacity(i), std::max(v, 0.0));
  }
}

LedgePoint Surface::snow_top(double x) const {
  const double drop = corner_drop(x);
  const int64_t i = column_at(x);
  if (i >= 0 && static_cast<size_t>(i) < heights.size()) {
    return {top + drop - heights[static_cast<size_t>(i)], drop};
  }
  return {top + drop, drop};
}

double Surface::shown_top(double x) const {
  const double drop = corner_drop(x);
  const int64_t i = column_at(x);
  if (i >= 0 && static_cast<size_t>(i) < displayed.size()) {
    return top + drop - displayed[static_cast<size_t>(i)];
  }
  return top + drop;
}

LedgePoint Surface::base_y(double x) const {
  const double drop = corner_drop(x);
  return {top + drop, drop};
}

double Surface::slope(double x, double half_width) const {
  return (snow_top(x + half_width).y - snow_top(x - half_width).y) /
         std::max(2.0 * half_width, 1.0);
}

bool Surface::in_span(double x) const {
  for (const auto& [a, b] : spans) {
    if (a <= x && x <= b) return true;
  }
  return false;
}

std::vector<double> Surface::export_profile() const {
  std::vector<double> out(heights.size());
  for (size_t i = 0; i < heights.size(); ++i) out[i] = std::round(10.0 * heights[i]) / 10.0;
  return out;
}

void Surface::advance_spill(double dt, Vec2 window_velocity, const SnowSpawn& spawn) {
  auto advance_end = [&](double& spill, double& age, double x) {
    if (!(spill > 0.0)) {
      age = 0.0;
      return;
    }
    age += dt;
    if (!(spill > kSpillDropAmount || age >= kSpillDropAge)) return;
    const double amount = spill;
    spill = 0.0;
    age = 0.0;
    if (in_span(x)) {
      const double y = top + corner_drop(x) - 3.0;
      spawn(SnowDrop{x, y, amount, 0.5 * window_velocity.x,
                     20.0 + 0.4 * std::max(0.0, window_velocity.y), id, kSpillHalfWidth, Drop::No});
    }
    mark_changed();
  };
  advance_end(spill_left, spill_left_age, left + 1.0);
  advance_end(spill_right, spill_right_age, left + width - 1.0);
}

void Surface::advance_fade(double dt) {
  const double step = dt / kFadeTime;
  fade = hidden ? std::max(fade - step, 0.0) : std::min(fade + step, 1.0);
  fade = std::clamp(fade, 0.0, 1.0);
}

}  // namespace glim
