// Small world fixtures shared by the snowball suites.
#pragma once

#include <cstdint>

#include "core/world.hpp"

namespace glim::fixtures {

// Default settings with no snow falling, so nothing lands unless a test puts it there.
inline Settings quiet_settings() {
  Settings s;
  s.snowing = false;
  return s;
}

// Appends dock number docks.size() (id = its complement, 22 units deep, square corners).
inline Surface& add_dock(World& w, double left, double top, double width, bool taskbar = true) {
  const uint64_t index = w.docks.size();
  w.docks.emplace_back(~index, left, top, width, 22.0, 0.0);
  w.docks.back().has_taskbar = taskbar;
  return w.docks.back();
}

}  // namespace glim::fixtures
