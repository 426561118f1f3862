#include "core/fast_sin.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/rng.hpp"

namespace glim {
namespace {

// Distance in representable doubles between two finite values.
uint64_t ulp_distance(double a, double b) {
  auto ordered = [](double v) {
    const auto bits = std::bit_cast<int64_t>(v);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  const int64_t ia = ordered(a);
  const int64_t ib = ordered(b);
  return ia > ib ? static_cast<uint64_t>(ia - ib) : static_cast<uint64_t>(ib - ia);
}

// glibc's sine is correctly rounded in practice, so one ulp from it is one ulp from the truth.
// MinGW's goes through the x87 fsin, which is only close in absolute terms.
#ifdef _WIN32
constexpr bool kLibraryRoundsCorrectly = false;
#else
constexpr bool kLibraryRoundsCorrectly = true;
#endif

TEST(FastSin, CloseToTheLibraryOverFlakePhases) {
  // Flake phases start in [0, 2 pi) and grow by 1.6 a second; negative ones cover the
  // quadrant arithmetic for negative multiples.
  Rng rng(20261213);
  for (int i = 0; i < 200000; ++i) {
    const double x = rng.range(-5000.0, 5000.0);
    const double want = std::sin(x);
    ASSERT_NEAR(fast_sin(x), want, 0x1p-52) << x;
    if (kLibraryRoundsCorrectly) {
      ASSERT_LE(ulp_distance(fast_sin(x), want), 1u) << x;
    }
  }
}

TEST(FastSin, TinyAbsoluteErrorNextToMultiplesOfHalfPi) {
  // Where the sine nearly vanishes, the reduction's last bits show as relative error; the
  // absolute error stays at rounding level.
  for (int k = -100000; k <= 100000; k += 7) {
    const double at = k * (std::numbers::pi / 2.0);
    for (const double x : {std::nextafter(at, -1e9), at, std::nextafter(at, 1e9)}) {
      ASSERT_NEAR(fast_sin(x), std::sin(x), 0x1p-52) << x;
    }
  }
}

TEST(FastSin, ExactPointsAndOutOfRangeInput) {
  EXPECT_EQ(fast_sin(0.0), 0.0);
  EXPECT_TRUE(std::signbit(fast_sin(-0.0)));
  EXPECT_EQ(fast_sin(std::numbers::pi / 2.0), 1.0);
  EXPECT_EQ(fast_sin(-std::numbers::pi / 2.0), -1.0);
  EXPECT_EQ(fast_sin(1e-300), 1e-300);
  // Beyond the reduction's range the library decides.
  for (const double x : {1.7e6, -3.0e9, 1e300}) EXPECT_EQ(fast_sin(x), std::sin(x)) << x;
  EXPECT_TRUE(std::isnan(fast_sin(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(fast_sin(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace glim
