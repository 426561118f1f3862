// The desktop port on Win32: monitors, the top-level windows with the attributes the scan
// filter reads, the taskbars, the foreground window and the shell's notification state, the
// cursor, input idleness, power facts and the window-event hooks. Translation only: the rules
// that decide anything live in app/ (desktop_scan, taskbars, fullscreen).
//
// Where the system refuses a call (DWM attributes on systems without DWM, hooks that deliver
// nothing), the attribute is left empty and the rules treat it as their failure case says.
//
// Implements: Desktop (Win32Desktop), every call. Not implemented: nothing. Falls back: an
// attribute the system refuses is left empty (see below).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/ports/desktop.hpp"

namespace glim::win {

// A window handle as the portable code keeps it, and back.
inline uint64_t handle_id(HWND window) { return reinterpret_cast<uintptr_t>(window); }
inline HWND window_of(uint64_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }

// GetClassNameW into 128 units, as UTF-8; empty when it fails.
std::string class_name_of(HWND window);
// Everything the scan filter asks about one window. Attributes the filter never reaches for
// an invisible or minimised window are not read for it.
RawWindow read_window(HWND window);
// "CurrentBuildNumber" of the running Windows; 0 when it cannot be read.
uint64_t read_windows_build();

class Win32Desktop final : public Desktop {
 public:
  Win32Desktop();
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  uint32_t own_process_id() override;
  std::vector<MonitorInfo> monitors() override;
  void enumerate_windows(std::vector<RawWindow>& out) override;
  bool window_shows(uint64_t handle) override;
  std::vector<Taskbar> taskbars() override;
  bool taskbar_autohide() override;
  ForegroundInfo foreground() override;
  std::optional<CursorPos> cursor() override;
  std::optional<uint32_t> idle_milliseconds() override;
  double window_corner_radius() override;
  std::optional<PowerStatus> power_status() override;
  void hook_window_events(Tracking tracking) override;
  void track_window_locations(Tracking tracking) override;

 private:
  std::vector<HWND> handles_;  // the enumeration's list, reused
  std::vector<HWINEVENTHOOK> hooks_;
  HWINEVENTHOOK location_hook_ = nullptr;
};

}  // namespace glim::win
