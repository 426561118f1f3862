// Snowballs and the stacks (snowmen) they form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace glim {

struct Ball {
  uint32_t id = 0;
  std::optional<uint64_t> cap;  // handle of the cap it rests on; none on a dock or in the air
  size_t dock = 0;              // dock index while cap is none; kept otherwise
  std::optional<uint32_t> below;
  std::optional<uint32_t> above;
  double x = 0.0;
  double y = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  double r = 0.0;
  double facing = 1.0;
  double born = 0.0;  // world clock at creation
  double roll = 0.0;
  double pop = 0.0;
  double reveal = 1.0;
  double highlight = 0.0;
  double lean = 0.0;
  double lean_vel = 0.0;
  bool from_cap = false;
  bool flying = false;
  bool held = false;

  bool operator==(const Ball&) const = default;
};

// One position of the dragged ball.
struct TrailSample {
  double t = 0.0;  // world clock
  double x = 0.0;
  double y = 0.0;
  bool operator==(const TrailSample&) const = default;
};

}  // namespace glim
