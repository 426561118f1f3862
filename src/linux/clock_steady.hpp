// Clocks of the preview host: the real monotonic clock for the window, a manual one for the
// scripted headless run, which steps through virtual time as fast as it can draw.
//
// Implements: Clock (SteadyClock, ManualClock). Not implemented: nothing. Falls back: none.
#pragma once

#include <chrono>

#include "app/ports/clock.hpp"

namespace glim {

class SteadyClock final : public Clock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class ManualClock final : public Clock {
 public:
  double t = 0.0;
  double now() override { return t; }
};

}  // namespace glim
