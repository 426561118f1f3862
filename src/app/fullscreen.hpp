// On which monitors a full-screen application runs, from the foreground window and the
// shell's notification state. Pure rule; the App applies the set to overlays, docks and the
// world's spawning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "app/desktop_scan.hpp"

namespace glim {

// SHQueryUserNotificationState values that matter; anything else (and a failed query) is
// neither.
inline constexpr int kNotificationD3dFullscreen = 3;
inline constexpr int kNotificationPresentation = 4;

struct ForegroundInfo {
  bool exists = false;       // there is a foreground window
  bool own_process = false;  // it belongs to this program
  std::string class_name;
  int notification_state = 0;
  std::optional<uint64_t> monitor;  // MonitorFromWindow with no default
  std::optional<PxRect> rect;       // GetWindowRect, when it could be read
};

std::set<size_t> fullscreen_monitors(const ForegroundInfo& fg,
                                     std::span<const MonitorInfo> monitors);

// "{0, 1}", "{}"
std::string format_monitor_set(const std::set<size_t>& set);

}  // namespace glim
