#include "win/clock_qpc.hpp"

#include <windows.h>

namespace glim::win {

QpcClock::QpcClock() {
  LARGE_INTEGER f{};
  // Never fails on Windows XP and later; the guard keeps a division by zero out regardless.
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) frequency_ = static_cast<double>(f.QuadPart);
}

double QpcClock::now() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / frequency_;
}

}  // namespace glim::win
