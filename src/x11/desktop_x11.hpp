// The user's own X11 desktop as the App sees it: monitors from XRandR, windows and panels
// from the window manager's EWMH properties, the pointer, idle time and power.
//
// Implements: Desktop (X11Desktop). Not implemented: the shell's notification state (none on
// X11). Falls back: without the XScreenSaver extension or /sys/class/power_supply, idle time
// and power are unknown (the App's rules treat them as not idle and on mains).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ports.hpp"
#include "x11/ewmh.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

struct Atoms {
  Atom client_list_stacking, client_list, active_window, frame_extents, wm_state, wm_state_hidden,
      wm_state_fullscreen, wm_state_max_vert, wm_state_max_horz, wm_state_above, window_type,
      type_normal, type_dialog, type_dock, type_desktop, wm_pid, strut_partial, strut, cm_s0,
      utf8_string;
  explicit Atoms(Display* d, int screen);
};

// Reads one property of 32-bit items (Xlib hands them out as longs).
std::vector<long> read_cardinals(Display* d, Window w, Atom property, Atom type);

class X11Desktop final : public Desktop {
 public:
  X11Desktop(Display* display, const Atoms& atoms);

  uint32_t own_process_id() override;
  std::vector<MonitorInfo> monitors() override;
  void enumerate_windows(std::vector<RawWindow>& out) override;
  bool window_shows(uint64_t handle) override;
  std::vector<Taskbar> taskbars() override;
  bool taskbar_autohide() override { return false; }
  ForegroundInfo foreground() override;
  // Asks the server only after the pointer moved (or a moment passed), not every frame.
  std::optional<CursorPos> cursor() override;
  std::optional<uint32_t> idle_milliseconds() override;
  double window_corner_radius() override { return 0.0; }
  std::optional<PowerStatus> power_status() override;
  void hook_window_events(Tracking tracking) override;
  void track_window_locations(Tracking) override {}

  // Takes the pointer's raw motion events; false for any other event.
  bool take_event(const XEvent& e);
  // A client's properties changed or it went away: read them again when next asked.
  void forget_properties(Window w) { properties_.erase(w); }

  // Every client with its facts, read fresh from the server.
  std::vector<ClientFacts> read_clients(bool with_docks);

 private:
  ClientFacts read_facts(Window w);
  void read_properties(Window w, ClientFacts& c);
  std::vector<Window> stacking();

  Display* d_;
  const Atoms* atoms_;
  Window root_;
  bool xss_ = false;
  void listen_to_motion(bool on);
  int xi_opcode_ = -1;  // the input extension's, when it has raw motion events
  bool listening_ = false;
  bool pointer_moved_ = true;
  std::optional<CursorPos> pointer_;
  std::chrono::steady_clock::time_point pointer_read_{}, pointer_asked_{};
  std::vector<MonitorInfo> monitors_;  // the last answer, for the panels and the foreground
  // What each client's properties said (type, state, extents, pid, class, struts), kept until
  // a PropertyNotify says they changed: the scan runs four times a second and would otherwise
  // ask the server seven questions per window each time.
  std::unordered_map<Window, ClientFacts> properties_;
};

}  // namespace glim::x11
