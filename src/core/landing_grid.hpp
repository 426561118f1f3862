// Vertical strips over the landing targets, so that a falling flake or clump tests only the
// few surfaces whose x range is near it instead of every one on the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace glim {

struct Target;

// Whether LandingGrid::build measures how high the snow on each target may reach (the flake
// pass skips most entries on that), or leaves it unmeasured.
enum class Crests : bool { Skip = false, Measure = true };

class LandingGrid {
 public:
  // One target as seen from a strip.
  struct Entry {
    double left = 0.0;
    double right = 0.0;
    // Nothing lands on the target from above this y: the snow on it cannot reach higher until
    // the grid is rebuilt (as long as only Surface::deposit adds snow meanwhile). -infinity
    // when the snow was not measured.
    double crest = 0.0;
    uint32_t target = 0;  // index into the targets of the build
  };

  // Indexes the targets' x ranges (left to left + width of each surface); with Crests::Measure
  // also the highest point their snow may reach. Keeps its storage from build to build, so a
  // warmed-up grid does not allocate.
  void build(std::span<const Target> targets, Crests crests);
  // The targets whose x range may contain x, in target order. Every target that contains x
  // is among them; a few more may be.
  std::span<const Entry> candidates(double x) const {
    if (bins_ == 0) return {};
    const size_t b = bin_of(x);
    return std::span<const Entry>(entries_).subspan(start_[b], start_[b + 1] - start_[b]);
  }
  // The same, but none when every target of the strip has its crest below y: one test
  // instead of a pass over the strip for the many flakes still high above all the snow.
  std::span<const Entry> candidates(double x, double y) const {
    if (bins_ == 0) return {};
    const size_t b = bin_of(x);
    if (y < strip_crest_[b]) return {};
    return std::span<const Entry>(entries_).subspan(start_[b], start_[b + 1] - start_[b]);
  }

 private:
  size_t bin_of(double x) const {
    // Anything outside the indexed range, or not a number, goes to an end strip; the caller's
    // exact range test rejects it there.
    const double f = (x - origin_) * inverse_width_;
    if (!(f >= 0.0)) return 0;
    const double last = static_cast<double>(bins_ - 1);
    return f >= last ? bins_ - 1 : static_cast<size_t>(f);
  }

  double origin_ = 0.0;
  double inverse_width_ = 1.0;
  size_t bins_ = 0;
  std::vector<uint32_t> start_;  // bins_ + 1 offsets into entries_
  std::vector<Entry> entries_;
  std::vector<double> strip_crest_;  // the least crest of each strip's entries
  std::vector<uint32_t> fill_;       // per-strip write positions while building
};

}  // namespace glim
