#include "core/landing_grid.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "core/double2.hpp"
#include "core/world.hpp"

namespace glim {
namespace {

// Strips are at least this wide, and there are at most about kMaxBins of them.
constexpr double kMinBinWidth = 64.0;
constexpr double kMaxBins = 256.0;
// Deposits never raise a column above its capacity, which the texture keeps within 12 % of
// max_depth; one unit more absorbs any rounding.
constexpr double kCapacityHeadroom = 1.12;
constexpr double kCrestMargin = 1.0;

// The highest y the snow on s may reach while only deposits add to it.
double crest_of(const Surface& s) {
  // Running maxima two columns at a time, four of them so the scan is not one chain of
  // dependent comparisons; the order does not change a maximum (a NaN column is skipped
  // either way).
  using namespace d2;
  const D2 floor = splat(s.max_depth * kCapacityHeadroom);
  D2 m0 = floor, m1 = floor, m2 = floor, m3 = floor;
  const double* h = s.heights.data();
  const size_t n = s.heights.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    m0 = max_into(m0, load(h + i));
    m1 = max_into(m1, load(h + i + 2));
    m2 = max_into(m2, load(h + i + 4));
    m3 = max_into(m3, load(h + i + 6));
  }
  for (; i + 2 <= n; i += 2) m0 = max_into(m0, load(h + i));
  const D2 m = max_into(max_into(m0, m1), max_into(m2, m3));
  double deepest = std::max(m[0], m[1]);
  for (; i < n; ++i) deepest = std::max(deepest, h[i]);
  const double crest = s.top - deepest - kCrestMargin;
  // Broken geometry disables the shortcut rather than hiding the surface.
  return std::isfinite(crest) ? crest : -std::numeric_limits<double>::infinity();
}

}  // namespace

void LandingGrid::build(std::span<const Target> targets, Crests crests) {
  bins_ = 0;
  start_.clear();
  entries_.clear();
  if (targets.empty()) return;

  double lo = 0.0;
  double hi = 0.0;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Surface& s = *targets[i].surface;
    lo = i == 0 ? s.left : std::min(lo, s.left);
    hi = i == 0 ? s.left + s.width : std::max(hi, s.left + s.width);
  }
  const double span = hi - lo;
  if (std::isfinite(span) && span > 0.0) {
    const double width = std::max(kMinBinWidth, span / kMaxBins);
    origin_ = lo;
    inverse_width_ = 1.0 / width;
    bins_ = static_cast<size_t>(span * inverse_width_) + 1;
  } else {
    // Degenerate or broken geometry: one strip holding every target.
    origin_ = 0.0;
    inverse_width_ = 0.0;
    bins_ = 1;
  }

  start_.assign(bins_ + 1, 0);
  for (const Target& t : targets) {
    const size_t b0 = bin_of(t.surface->left);
    const size_t b1 = bin_of(t.surface->left + t.surface->width);
    for (size_t b = b0; b <= b1; ++b) ++start_[b + 1];
  }
  for (size_t b = 0; b < bins_; ++b) start_[b + 1] += start_[b];
  entries_.resize(start_[bins_]);
  fill_.assign(start_.begin(), start_.end() - 1);
  strip_crest_.assign(bins_, std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < targets.size(); ++i) {
    const Surface& s = *targets[i].surface;
    Entry e;
    e.left = s.left;
    e.right = s.left + s.width;
    e.crest = crests == Crests::Measure ? crest_of(s) : -std::numeric_limits<double>::infinity();
    e.target = static_cast<uint32_t>(i);
    const size_t b0 = bin_of(e.left);
    const size_t b1 = bin_of(e.right);
    for (size_t b = b0; b <= b1; ++b) {
      entries_[fill_[b]++] = e;
      strip_crest_[b] = std::min(strip_crest_[b], e.crest);
    }
  }
}

}  // namespace glim
