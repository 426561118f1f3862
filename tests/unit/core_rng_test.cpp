#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/rng.hpp"

namespace glim {
namespace {

TEST(Rng, ConstructionSkipsTheFirstPublishedValue) {
  // The textbook SplitMix64 sequence for seed 0 starts e220a8397b1dcdaf; construction already
  // adds the increment once, so the first output is the second value.
  Rng rng(0);
  EXPECT_EQ(rng.state, Rng::kGamma);
  EXPECT_EQ(rng.next_u64(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(rng.next_u64(), 0x06C45D188009454Full);
  EXPECT_EQ(rng.next_u64(), 0xF88BB8A8724C81ECull);
}

TEST(Rng, SameSeedSameSequenceAndStateWraps) {
  Rng a(0xFFFFFFFFFFFFFFFFull);
  Rng b(0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(a.state, Rng::kGamma - 1);  // wrapped
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next_u64(), b.next_u64());
  EXPECT_EQ(a, b);
}

TEST(Rng, DerivedDrawsUseOneStepEach) {
  Rng rng(24301);
  Rng raw = rng;

  const uint64_t r1 = raw.next_u64();
  EXPECT_EQ(rng.unit(), static_cast<double>(r1 >> 11) * 1.1102230246251565e-16);
  EXPECT_EQ(rng.state, raw.state);

  const uint64_t r2 = raw.next_u64();
  // The span is taken in double precision: 1.1 - 0.5 is 0.6000000000000001.
  EXPECT_EQ(rng.range(0.5, 1.1),
            0.5 + 0.6000000000000001 * (static_cast<double>(r2 >> 11) * 0x1.0p-53));
  EXPECT_EQ(rng.state, raw.state);

  for (int i = 0; i < 64; ++i) {
    const uint64_t r = raw.next_u64();
    EXPECT_EQ(rng.sign(), (r & 1) != 0 ? 1.0 : -1.0);
    const uint64_t q = raw.next_u64();
    EXPECT_EQ(rng.below(10), q % 10);
  }
  EXPECT_EQ(rng.state, raw.state);

  // A zero bound cannot divide; it still takes its step.
  raw.next_u64();
  EXPECT_EQ(rng.below(0), 0u);
  EXPECT_EQ(rng.state, raw.state);
}

TEST(Rng, UnitStaysBelowOne) {
  // A state whose output has all top bits set would give the largest unit; scan many states.
  Rng rng(7);
  for (int i = 0; i < 100000; ++i) {
    const double u = rng.unit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  EXPECT_LT(static_cast<double>(~0ull >> 11) * 0x1.0p-53, 1.0);
  Rng wide(99);
  for (int i = 0; i < 10000; ++i) ASSERT_LT(wide.range(-6.0, 6.0), 6.0);
}

TEST(Rng, ShuffleConsumesNMinusOneNumbers) {
  for (uint64_t seed = 0; seed < 32; ++seed) {
    Rng rng(seed);
    Rng raw = rng;
    std::array<int, 2> pair{1, 2};
    rng.shuffle(pair);
    const bool odd = (raw.next_u64() % 2) == 1;
    EXPECT_EQ(rng.state, raw.state);
    EXPECT_EQ(pair[0], odd ? 1 : 2) << seed;
  }

  Rng rng(5);
  const uint64_t before = rng.state;
  std::vector<int> empty;
  std::vector<int> one{4};
  rng.shuffle(empty);
  rng.shuffle(one);
  EXPECT_EQ(rng.state, before);

  std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7};
  Rng raw = rng;
  std::vector<int> expected = items;
  for (size_t i = expected.size() - 1; i >= 1; --i) {
    std::swap(expected[i], expected[raw.next_u64() % (i + 1)]);
  }
  rng.shuffle(items);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(rng.state, raw.state);
  EXPECT_EQ(rng.state, before + 7 * Rng::kGamma);
}

}  // namespace
}  // namespace glim
