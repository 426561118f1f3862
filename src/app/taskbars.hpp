// Where each monitor's dock lies: on its taskbar when the taskbar runs along the bottom and is
// always shown, else along the monitor's bottom edge. Pure rules; the platform finds the
// taskbars and the App hands the layout to World::set_docks when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/desktop_scan.hpp"
#include "core/window_sync.hpp"

namespace glim {

// A visible taskbar window whose rectangle could be read.
struct Taskbar {
  uint64_t handle = 0;
  PxRect rect;
  std::optional<uint64_t> monitor;  // MonitorFromWindow, none when it found no monitor
  bool operator==(const Taskbar&) const = default;
};

// One dock as handed to the world, with the taskbar it lies on (kept beside the world's spec).
struct DockLayout {
  DockSpec spec;
  std::optional<PxRect> taskbar;
  bool operator==(const DockLayout&) const = default;
};

// One dock per monitor, in monitor order.
std::vector<DockLayout> layout_docks(std::span<const Taskbar> taskbars, bool autohide,
                                     std::span<const MonitorInfo> monitors, double scale);

std::vector<DockSpec> dock_specs(std::span<const DockLayout> layout);

}  // namespace glim
