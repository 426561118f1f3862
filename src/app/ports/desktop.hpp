// The desktop as the App reads it: windows, monitors, taskbars, the foreground window, the
// cursor, input idleness, power facts and the window-event hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/desktop_scan.hpp"
#include "app/fullscreen.hpp"
#include "app/taskbars.hpp"

namespace glim {

struct CursorPos {
  int32_t x = 0;  // physical screen pixels
  int32_t y = 0;
};

struct PowerStatus {
  bool on_battery = false;
  bool energy_saver = false;
};

// Whether a hook is installed.
enum class Tracking { Off, On };

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual uint32_t own_process_id() = 0;
  // Unsorted; the App sorts them.
  virtual std::vector<MonitorInfo> monitors() = 0;
  // Every top-level window in z-order, frontmost first, with the attributes the filter reads.
  // `out` keeps its capacity between scans.
  virtual void enumerate_windows(std::vector<RawWindow>& out) = 0;
  // The window still exists, is visible and is not minimised.
  virtual bool window_shows(uint64_t handle) = 0;
  // The primary taskbar first, then the secondary ones.
  virtual std::vector<Taskbar> taskbars() = 0;
  virtual bool taskbar_autohide() = 0;
  virtual ForegroundInfo foreground() = 0;
  // None when the position cannot be read.
  virtual std::optional<CursorPos> cursor() = 0;
  // Milliseconds since the last user input, none when the system cannot tell.
  virtual std::optional<uint32_t> idle_milliseconds() = 0;
  // Radius of the system's rounded window corners (0 where corners are square).
  virtual double window_corner_radius() = 0;
  virtual std::optional<PowerStatus> power_status() = 0;
  // The window-event hooks, and the location hook that runs only while a window moves.
  virtual void hook_window_events(Tracking tracking) = 0;
  virtual void track_window_locations(Tracking tracking) = 0;
};

}  // namespace glim
