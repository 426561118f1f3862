// SplitMix64: the one small random generator behind every random choice of the snow world,
// the playlist shuffle and the garland twinkle. Each owner keeps its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace glim {

struct Rng {
  static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kMix1 = 0xBF58476D1CE4E5B9ull;
  static constexpr uint64_t kMix2 = 0x94D049BB133111EBull;

  uint64_t state;

  // The state starts one increment past the seed, so the first output is the second value of
  // the textbook sequence for that seed.
  explicit constexpr Rng(uint64_t seed) : state(seed + kGamma) {}

  // Every call below consumes exactly one step of the state.
  constexpr uint64_t next_u64() {
    state += kGamma;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * kMix1;
    z = (z ^ (z >> 27)) * kMix2;
    return z ^ (z >> 31);
  }
  // In [0, 1): the top 53 bits scaled by 2^-53.
  constexpr double unit() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }
  // lo + (hi - lo) * unit(), the difference taken in double precision at the call.
  constexpr double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // +1 for an odd output, -1 for an even one.
  constexpr double sign() { return (next_u64() & 1) != 0 ? 1.0 : -1.0; }
  // next_u64() modulo n. An n of 0 still consumes a step and gives 0 rather than dividing by
  // zero.
  constexpr uint64_t below(uint64_t n) {
    const uint64_t raw = next_u64();
    return n == 0 ? 0 : raw % n;
  }

  // Fisher-Yates from the end; n elements consume n - 1 numbers (none for 0 or 1).
  template <typename Container>
  constexpr void shuffle(Container& items) {
    const size_t n = items.size();
    if (n < 2) return;
    for (size_t i = n - 1; i >= 1; --i) {
      const size_t j = static_cast<size_t>(next_u64() % (static_cast<uint64_t>(i) + 1));
      using std::swap;
      swap(items[i], items[j]);
    }
  }

  bool operator==(const Rng&) const = default;
};

}  // namespace glim
