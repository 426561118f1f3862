// What the desktop scan hands to the world, and what the world remembers per window.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/geometry.hpp"

namespace glim {

// One application window as the scan reports it, in overlay units.
struct WindowSample {
  double x = 0.0;  // top-left of the visible frame
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  uint64_t handle = 0;
  double ledge_top = 0.0;  // top edge, raised to the work area's top when above it
  double corner_radius = 0.0;
  bool eligible = false;  // may hold snow
  bool big = false;       // width >= 160 and height >= 80

  bool operator==(const WindowSample&) const = default;
};

// The input of one World::sync_windows.
struct DesktopScan {
  std::vector<WindowSample> samples;  // z-order, frontmost first
  std::set<uint64_t> watched;         // the world's watch set as examined; empty when unchecked
  std::optional<std::set<uint64_t>> alive;  // members of watched that still show; only if checked
  double now = 0.0;

  bool operator==(const DesktopScan&) const = default;
};

struct WindowTrack {
  bool missing = false;
  double missing_since = 0.0;
  bool parked = false;
  double parked_since = 0.0;
  std::vector<double> reversals;  // times of sharp direction reversals
  Vec2 pos;                       // x, y at the last scan that saw the window
  Vec2 size;                      // width (x) and height (y) at that scan
  double last_seen = 0.0;
  Vec2 velocity;  // smoothed, units per second
  double peak_speed = 0.0;
  Vec2 peak_velocity;
  double jump_time = -10.0;
  Vec2 last_direction;
  uint32_t miss_count = 0;
  bool missing_hidden = false;  // absent from two scans in a row: the cap is hidden

  bool operator==(const WindowTrack&) const = default;
};

// One dock as the taskbar discovery lays it out.
struct DockSpec {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double corner_radius = 0.0;
  bool has_taskbar = false;

  bool operator==(const DockSpec&) const = default;
};

}  // namespace glim
