// The ports of the App beyond the system port: the monotonic clock, the desktop (windows,
// monitors, taskbars, foreground, input and power facts), the overlays with their graphics
// and compositors, and the stored files. The Windows adapters and the simulated desktop
// implement them; the App's tests use fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_scan.hpp"
#include "app/fullscreen.hpp"
#include "app/store.hpp"
#include "app/taskbars.hpp"
#include "core/documents.hpp"
#include "core/settings.hpp"
#include "render/canvas.hpp"
#include "render/compositor.hpp"

namespace glim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock.
  virtual double now() = 0;
};

struct CursorPos {
  int32_t x = 0;  // physical screen pixels
  int32_t y = 0;
};

struct PowerStatus {
  bool on_battery = false;
  bool energy_saver = false;
};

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
  virtual void hook_window_events(bool on) = 0;
  virtual void track_window_locations(bool on) = 0;
};

enum class GfxKind : uint8_t { Hardware = 0, Software = 1, None = 2 };
enum class CursorShape : uint8_t { Normal = 0, Hand = 1, SizeAll = 2 };

using OverlayId = size_t;

// The graphics device, one overlay window per monitor with its compositor, and the pointer's
// shape and capture over them.
class OverlayHost {
 public:
  virtual ~OverlayHost() = default;

  // The device exists and has not been lost.
  virtual bool device_ok() = 0;
  // Creates the device; None (with `error` filled) when no device can be had.
  virtual GfxKind create_graphics(std::string& error) = 0;
  virtual void release_graphics() = 0;
  virtual BitmapHandle flake_atlas() = 0;

  // A window for the monitor, not shown yet; none (with `error`) on failure.
  virtual std::optional<OverlayId> create_overlay(const MonitorInfo& monitor, size_t index,
                                                  std::string& error) = 0;
  virtual void destroy_overlays() = 0;
  virtual Compositor& compositor(OverlayId id) = 0;
  virtual void set_shown(OverlayId id, bool shown) = 0;
  virtual void set_click_through(OverlayId id, bool click_through) = 0;
  virtual void raise_topmost(OverlayId id) = 0;
  // Commits the composition of every overlay at once.
  virtual void commit() = 0;

  virtual void set_cursor(CursorShape shape) = 0;
  virtual void capture_pointer(OverlayId id) = 0;
  virtual void release_pointer() = 0;
};

// The stored files as the App uses them.
class AppStore {
 public:
  virtual ~AppStore() = default;
  virtual Settings load_settings() = 0;
  virtual void save_settings(const Settings& settings) = 0;
  virtual Stats load_stats() = 0;
  virtual void save_stats(const Stats& stats) = 0;
  virtual DriftProfiles load_drifts() = 0;
  virtual void save_drifts(const DriftProfiles& profiles) = 0;
};

// The real files, through Store.
class FileStore final : public AppStore {
 public:
  explicit FileStore(Store store) : store_(std::move(store)) {}
  Settings load_settings() override { return store_.load_settings(); }
  void save_settings(const Settings& s) override { store_.save_settings(s); }
  Stats load_stats() override { return store_.load_stats(); }
  void save_stats(const Stats& s) override { store_.save_stats(s); }
  DriftProfiles load_drifts() override { return store_.load_drifts(); }
  void save_drifts(const DriftProfiles& p) override { store_.save_drifts(p); }

 private:
  Store store_;
};

}  // namespace glim
