// The monotonic clock the App paces frames and housekeeping by.
#pragma once

namespace glim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock.
  virtual double now() = 0;
};

}  // namespace glim
