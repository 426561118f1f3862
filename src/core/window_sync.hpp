// What the desktop scan hands to the world, and what the world remembers per window.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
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

// What a window's motion does to the balls on it, applied once every window is done.
struct BallEffect {
  enum class Kind : uint8_t { Carry, KnockOff };
  uint64_t handle = 0;
  Kind kind = Kind::Carry;
  Vec2 amount;  // the displacement for a carry, the base velocity for a knock-off
};

// Working lists of World::sync_windows, reused from scan to scan so that windows that did not
// change cost no allocation. They carry nothing from one scan to the next and take no part in
// comparing worlds.
struct SyncScratch {
  std::vector<WindowSample> finite;               // the scan without non-finite samples
  std::vector<std::pair<double, size_t>> census;  // displacement key, windows sharing it
  std::vector<uint64_t> order;                    // the next window_order
  std::vector<uint64_t> seen;
  std::vector<uint64_t> absent;
  std::vector<BallEffect> effects;
  std::vector<std::pair<double, double>> hidden;  // ledge intervals covered by windows in front
  std::vector<std::pair<double, double>> spans;
  std::vector<uint32_t> bases;
  bool operator==(const SyncScratch&) const { return true; }
};

}  // namespace glim
