// Two doubles side by side, for the passes that treat every snow column alike: the same IEEE
// operations as scalar code, two columns at a time (SSE2 on x86-64; the compiler lowers them
// to scalar code where a target has no vectors). Results stay bit for bit those of the scalar
// loops: lanes never mix, and nothing is reassociated.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace glim::d2 {

using D2 = double __attribute__((vector_size(16)));
using M2 = int64_t __attribute__((vector_size(16)));  // a lane mask: all ones or all zeros
using U2 = uint64_t __attribute__((vector_size(16)));

inline D2 load(const double* p) {
  D2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, D2 v) { std::memcpy(p, &v, sizeof v); }
constexpr D2 splat(double x) { return D2{x, x}; }
inline M2 mask(bool b) { return b ? M2{-1, -1} : M2{0, 0}; }
// a where m is set, b elsewhere.
inline D2 select(M2 m, D2 a, D2 b) {
  return std::bit_cast<D2>((m & std::bit_cast<M2>(a)) | (~m & std::bit_cast<M2>(b)));
}
inline D2 abs(D2 v) {
  return std::bit_cast<D2>(std::bit_cast<M2>(v) & M2{INT64_MAX, INT64_MAX});
}
inline bool any(M2 m) { return (m[0] | m[1]) != 0; }
// std::max(most, v) in each lane: most unless most < v (so a NaN v leaves most).
inline D2 max_into(D2 most, D2 v) { return v > most ? v : most; }

}  // namespace glim::d2
