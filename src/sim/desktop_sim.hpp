// A simulated desktop for the Linux host: monitors of different scale, application windows in
// z-order that can be moved, resized, maximised, minimised and closed, and a taskbar with one
// button per window. It implements the App's desktop port and paints itself with Cairo.
//
// Implements: Desktop (SimDesktop), every call. Not implemented: nothing (power and idle are
// simulated). Falls back: none.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/desktop.hpp"

namespace glim {

struct SimWindow {
  uint64_t handle = 0;
  std::string title;
  PxRect rect;
  uint32_t colour = 0;  // title bar, 0xRRGGBB
  bool minimized = false;
  bool zoomed = false;
  PxRect restore;  // the rectangle before maximising
};

class SimDesktop final : public Desktop {
 public:
  static constexpr int32_t kTaskbarHeight = 48;
  static constexpr int32_t kTitleHeight = 32;
  static constexpr int32_t kButtonWidth = 40;
  static constexpr int32_t kGripSize = 16;
  static constexpr int32_t kTaskbarButton = 44;
  // The program's icon in the notification area at the taskbar's right end: opens the panel.
  static constexpr int32_t kTrayIcon = 40;

  // One 1920 x 1080 monitor at scale 1.0 with a taskbar, and with `monitors` == 2 a second one
  // of 1600 x 900 pixels at scale 1.25 to its right, bottoms aligned, without a taskbar.
  explicit SimDesktop(int monitors = 2);

  // --- Desktop port ---
  uint32_t own_process_id() override { return kOwnPid; }
  std::vector<MonitorInfo> monitors() override { return monitors_; }
  void enumerate_windows(std::vector<RawWindow>& out) override;
  bool window_shows(uint64_t handle) override;
  std::vector<Taskbar> taskbars() override;
  bool taskbar_autohide() override { return false; }
  ForegroundInfo foreground() override;
  std::optional<CursorPos> cursor() override { return cursor_; }
  std::optional<uint32_t> idle_milliseconds() override { return idle_ms_; }
  double window_corner_radius() override { return 8.0; }
  std::optional<PowerStatus> power_status() override { return PowerStatus{}; }
  void hook_window_events(Tracking) override {}
  void track_window_locations(Tracking tracking) override {
    tracking_locations_ = tracking == Tracking::On;
  }

  // --- The model ---
  const std::vector<SimWindow>& windows() const { return windows_; }  // frontmost first
  SimWindow* find(uint64_t handle);
  uint64_t open(const std::string& title, PxRect rect, uint32_t colour);
  void close(uint64_t handle);
  void raise(uint64_t handle);
  void move_to(uint64_t handle, int32_t x, int32_t y);
  void resize_to(uint64_t handle, int32_t width, int32_t height);
  void minimize(uint64_t handle);
  void restore(uint64_t handle);
  void toggle_maximize(uint64_t handle);
  // A borderless window covering the monitor, focused, with the shell reporting a Direct3D
  // full-screen application; closing it ends that.
  uint64_t open_fullscreen_game(size_t monitor);

  void set_cursor(CursorPos p) { cursor_ = p; }
  void set_idle_ms(uint32_t ms) { idle_ms_ = ms; }
  bool tracking_locations() const { return tracking_locations_; }

  enum class Part { None, Title, Close, Maximize, Minimize, Grip, Client, TaskbarButton, Tray };
  struct Hit {
    Part part = Part::None;
    uint64_t handle = 0;
  };
  Hit hit(int32_t x, int32_t y) const;

  // The bounding box of every monitor.
  PxRect bounds() const;
  // Wallpaper, windows back to front and the taskbar, with the desktop's top-left at (0, 0).
  void paint(cairo_t* cr) const;

 private:
  static constexpr uint32_t kOwnPid = 1;
  static constexpr uint32_t kAppPid = 4242;
  PxRect taskbar_rect() const;
  std::optional<size_t> index_of(uint64_t handle) const;
  const MonitorInfo& monitor_of(const PxRect& r) const;

  std::vector<MonitorInfo> monitors_;
  std::vector<SimWindow> windows_;
  std::optional<uint64_t> foreground_;
  std::optional<uint64_t> game_;
  uint64_t next_handle_ = 0x10010;
  CursorPos cursor_{-10000, -10000};
  uint32_t idle_ms_ = 0;
  bool tracking_locations_ = false;
};

}  // namespace glim
