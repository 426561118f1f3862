// The plow run that clears a taskbar dock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glim {

enum class PlowState : uint8_t {
  Lowering = 0,
  Plowing = 1,
  Dumping = 2,
  Raising = 3,
};

struct Plow {
  double x = 0.0;    // centre
  double dir = 1.0;  // +1 drives right, -1 left
  size_t dock = 0;
  double timer = 0.0;  // seconds in the current state
  double lift = 1.0;   // 1 raised out of sight, 0 down on the snow
  double load = 0.0;   // 0 .. 1
  double dump_x = 0.0;
  PlowState state = PlowState::Lowering;
  bool started = false;  // the first scrape also clears behind the plow

  bool operator==(const Plow&) const = default;
};

}  // namespace glim
