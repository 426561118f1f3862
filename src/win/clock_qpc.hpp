// The monotonic clock: QueryPerformanceCounter over the frequency read once.
//
// Implements: Clock (QpcClock). Not implemented: nothing. Falls back: none needed (the counter
// exists on every supported Windows).
#pragma once

#include "app/ports/clock.hpp"

namespace glim::win {

class QpcClock final : public Clock {
 public:
  QpcClock();
  double now() override;

 private:
  double frequency_ = 1.0;
};

}  // namespace glim::win
