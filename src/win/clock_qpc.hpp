// The monotonic clock: QueryPerformanceCounter over the frequency read once.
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
