// A sine for the flake pass, which needs one per flake per step: inlined, free of branches on
// the quadrant, and built from + - * only, so its own result is the same on every platform
// that rounds doubles the IEEE way (the C libraries' sines differ in the last bit between the
// Linux and the Windows build). That covers the flakes' sway only: the step still calls
// std::exp, std::pow and std::sin elsewhere, so two platforms can part in the last bits over a
// long run; a replay on one build is exact.
//
// Cody-Waite reduction by pi/2 with a 33 + 53-bit split of pi/2, then the classic minimax
// polynomials for sine and cosine on [-pi/4, pi/4] (the fdlibm kernels). For |x| below
// 2^20 * pi/2 the error is at rounding level: within one unit in the last place of a correctly
// rounded sine, except right next to the zeros of sine, where it stays below 2^-52 in
// absolute terms. Larger arguments, infinities and NaN go to std::sin.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/double2.hpp"

namespace glim {

inline double fast_sin(double x) {
  constexpr double kLimit = 1.6470993291652855e6;  // 2^20 * pi/2: n * kPio2Hi stays exact
  if (!(std::abs(x) < kLimit)) return std::sin(x);

  constexpr double kInvPio2 = 6.36619772367581382433e-01;
  constexpr double kPio2Hi = 1.57079632673412561417e+00;   // first 33 bits of pi/2
  constexpr double kPio2Mid = 6.07710050650619224932e-11;  // pi/2 - kPio2Hi, rounded
  // Adding and subtracting 1.5 * 2^52 rounds to the nearest integer in the default mode.
  constexpr double kRound = 6755399441055744.0;
  const double fn = (x * kInvPio2 + kRound) - kRound;
  const auto n = static_cast<int64_t>(fn);
  // r + tail = x - n * pi/2 to about 85 bits.
  const double hi = x - fn * kPio2Hi;
  const double w = fn * kPio2Mid;
  const double r = hi - w;
  const double tail = (hi - r) - w;

  const double z = r * r;
  const double z2 = z * z;

  constexpr double kS1 = -1.66666666666666324348e-01;
  constexpr double kS2 = 8.33333333332248946124e-03;
  constexpr double kS3 = -1.98412698298579493134e-04;
  constexpr double kS4 = 2.75573137070700676789e-06;
  constexpr double kS5 = -2.50507602534068634195e-08;
  constexpr double kS6 = 1.58969099521155010221e-10;
  const double sr = kS2 + z * (kS3 + z * kS4) + z * z2 * (kS5 + z * kS6);
  const double v = z * r;
  const double s = r - ((z * (0.5 * tail - v * sr) - tail) - v * kS1);

  constexpr double kC1 = 4.16666666666666019037e-02;
  constexpr double kC2 = -1.38888888888741095749e-03;
  constexpr double kC3 = 2.48015872894767294178e-05;
  constexpr double kC4 = -2.75573143513906633035e-07;
  constexpr double kC5 = 2.08757232129817482790e-09;
  constexpr double kC6 = -1.13596475577881948265e-11;
  const double cr = z * (kC1 + z * (kC2 + z * kC3)) + z2 * z2 * (kC4 + z * (kC5 + z * kC6));
  const double hz = 0.5 * z;
  const double one_minus = 1.0 - hz;
  const double c = one_minus + (((1.0 - one_minus) - hz) + (z * cr - r * tail));

  // Quadrant n mod 4 gives sin, cos, -sin, -cos; picked by index so that a random quadrant
  // costs no mispredicted branch.
  const double pick[2] = {s, c};
  const double sign[2] = {1.0, -1.0};
  return pick[n & 1] * sign[(n >> 1) & 1];
}

// fast_sin of two arguments at once, with the very same operations in each lane, so each
// result is bit for bit fast_sin's.
inline d2::D2 fast_sin(d2::D2 x) {
  using namespace d2;
  constexpr double kLimit = 1.6470993291652855e6;
  if (!(std::abs(x[0]) < kLimit && std::abs(x[1]) < kLimit)) {
    return D2{fast_sin(x[0]), fast_sin(x[1])};
  }
  // The constants as pairs, so they load as such.
  constexpr D2 kInvPio2 = {6.36619772367581382433e-01, 6.36619772367581382433e-01};
  constexpr D2 kPio2Hi = {1.57079632673412561417e+00, 1.57079632673412561417e+00};
  constexpr D2 kPio2Mid = {6.07710050650619224932e-11, 6.07710050650619224932e-11};
  constexpr D2 kRound = {6755399441055744.0, 6755399441055744.0};
  constexpr D2 kHalf = {0.5, 0.5};
  constexpr D2 kOne = {1.0, 1.0};
  const D2 shifted = x * kInvPio2 + kRound;
  const D2 fn = shifted - kRound;
  // shifted is 1.5 * 2^52 + n exactly, so its low bits are those of n.
  const M2 n = std::bit_cast<M2>(shifted);
  const D2 hi = x - fn * kPio2Hi;
  const D2 w = fn * kPio2Mid;
  const D2 r = hi - w;
  const D2 tail = (hi - r) - w;

  const D2 z = r * r;
  const D2 z2 = z * z;

  constexpr D2 kS1 = {-1.66666666666666324348e-01, -1.66666666666666324348e-01};
  constexpr D2 kS2 = {8.33333333332248946124e-03, 8.33333333332248946124e-03};
  constexpr D2 kS3 = {-1.98412698298579493134e-04, -1.98412698298579493134e-04};
  constexpr D2 kS4 = {2.75573137070700676789e-06, 2.75573137070700676789e-06};
  constexpr D2 kS5 = {-2.50507602534068634195e-08, -2.50507602534068634195e-08};
  constexpr D2 kS6 = {1.58969099521155010221e-10, 1.58969099521155010221e-10};
  const D2 sr = kS2 + z * (kS3 + z * kS4) + z * z2 * (kS5 + z * kS6);
  const D2 v = z * r;
  const D2 s = r - ((z * (kHalf * tail - v * sr) - tail) - v * kS1);

  constexpr D2 kC1 = {4.16666666666666019037e-02, 4.16666666666666019037e-02};
  constexpr D2 kC2 = {-1.38888888888741095749e-03, -1.38888888888741095749e-03};
  constexpr D2 kC3 = {2.48015872894767294178e-05, 2.48015872894767294178e-05};
  constexpr D2 kC4 = {-2.75573143513906633035e-07, -2.75573143513906633035e-07};
  constexpr D2 kC5 = {2.08757232129817482790e-09, 2.08757232129817482790e-09};
  constexpr D2 kC6 = {-1.13596475577881948265e-11, -1.13596475577881948265e-11};
  const D2 cr = z * (kC1 + z * (kC2 + z * kC3)) + z2 * z2 * (kC4 + z * (kC5 + z * kC6));
  const D2 hz = kHalf * z;
  const D2 one_minus = kOne - hz;
  const D2 c = one_minus + (((kOne - one_minus) - hz) + (z * cr - r * tail));

  // Quadrant n mod 4 gives sin, cos, -sin, -cos: bit 0 picks, bit 1 flips the sign (exactly
  // what a product with -1 does to these finite values).
  const M2 odd = -(n & 1);
  const M2 flip = std::bit_cast<M2>((std::bit_cast<U2>(n) & 2) << 62);
  return std::bit_cast<D2>(std::bit_cast<M2>(select(odd, c, s)) ^ flip);
}

}  // namespace glim
