// Small world fixtures shared by the core suites.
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

// A cap registered the way the desktop sync keeps them (square corners unless given).
inline Surface& add_cap(World& w, uint64_t handle, double left, double top, double width,
                        double corner = 0.0) {
  w.window_order.push_back(handle);
  return w.caps.insert_or_assign(handle, Surface(handle, left, top, width, 15.0, corner))
      .first->second;
}

// Appends dock number docks.size() (id = its complement, 22 units deep, square corners).
inline Surface& add_dock(World& w, double left, double top, double width, bool taskbar = true) {
  const uint64_t index = w.docks.size();
  w.docks.emplace_back(~index, left, top, width, 22.0, 0.0);
  w.docks.back().has_taskbar = taskbar;
  return w.docks.back();
}

}  // namespace glim::fixtures
