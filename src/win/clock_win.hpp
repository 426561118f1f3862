// The monotonic clock: QueryPerformanceCounter over the frequency read once.
#pragma once

#include "app/app_ports.hpp"

namespace glim::win {

class QpcClock final : public Clock {
 public:
  QpcClock();
  double now() override;

 private:
  double frequency_ = 1.0;
};

}  // namespace glim::win
