/*
 * Builds the calm and worst benchmark worlds from a table of window rectangles repeated on each
 * monitor. `add_monitor_windows` takes handles from a running counter shared across monitors. It
 * registers each window in window_order with an empty track and a cap, and narrows the visible
 * span of the second and fourth caps. `add_docks` then lays one taskbar dock along the bottom of
 * each monitor. The pointer functions give each scene's cursor path as a pure function of time.
 */
#include "support/snowfall_scenes.hpp"

#include <cmath>
#include <vector>

namespace glim::scenes {
namespace {

constexpr double kTaskbarHeight = 48.0;

struct Window {
  double x, y, w;
};

void add_cap(World& w, uint64_t handle, double left, double top, double width) {
  w.window_order.push_back(handle);
  w.tracks[handle] = WindowTrack{};
  w.caps.insert_or_assign(handle, Surface(handle, left, top, width, 15.0, 8.0));
}

// Adds the windows of one monitor at x offset ox, frontmost first. The second and fourth sit
// behind the first and third, whose frames cover part of their top edges.
void add_monitor_windows(World& w, double ox, const std::vector<Window>& windows,
                         uint64_t& next_handle) {
  for (size_t i = 0; i < windows.size(); ++i) {
    const Window& win = windows[i];
    const uint64_t handle = next_handle++;
    add_cap(w, handle, ox + win.x, win.y, win.w);
    // The visible part starts where the window in front ends. Example from calm's right monitor:
    // the second window spans 2520 to 3520, the first ends at 1920 + 80 + 900 = 2900, so only 2900
    // to 3520 shows.
    if (i == 1 || i == 3) {
      const Window& front = windows[i - 1];
      Surface& cap = w.caps.at(handle);
      const double covered_to = ox + front.x + front.w;
      cap.spans = {{covered_to, cap.left + cap.width}};
    }
  }
}

void add_docks(World& w, double monitor_w, double monitor_h, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // ~uint64_t{i} gives each dock a distinct handle counting down from all bits set. Dock 0
    // therefore shares the handle the other helpers use for a dock. The top is the monitor height
    // minus 48, e.g. 1032 on a 1080 monitor.
    w.docks.emplace_back(~uint64_t{i}, monitor_w * static_cast<double>(i),
                         monitor_h - kTaskbarHeight, monitor_w, 22.0, 0.0);
    w.docks.back().has_taskbar = true;
  }
}

}  // namespace

World calm_scene() {
  World w(Settings{}, 0x5EED ^ 1766000000ull);
  w.set_regions(std::vector<Region>{{0.0, 0.0, 1920.0, 1080.0}, {1920.0, 0.0, 1920.0, 1080.0}});
  const std::vector<Window> windows = {{80.0, 90.0, 900.0},   {600.0, 240.0, 1000.0},
                                       {300.0, 520.0, 640.0}, {700.0, 610.0, 820.0},
                                       {1300.0, 60.0, 520.0}, {1100.0, 800.0, 700.0}};
  // The counter carries over to the second monitor, so calm's twelve caps take handles 0x10000 to
  // 0x1000B.
  uint64_t handle = 0x10000;
  add_monitor_windows(w, 0.0, windows, handle);
  add_monitor_windows(w, 1920.0, windows, handle);
  add_docks(w, 1920.0, 1080.0, 2);
  return w;
}

World worst_scene() {
  Settings settings;
  settings.flakeSize = 1.4;
  settings.snowfall = 1.0;
  settings.wind = 0.5;
  World w(settings, 0x5EED ^ 1766000001ull);
  // A burst end far beyond any run length keeps the burst on for the whole benchmark.
  w.burst_until = 1e9;
  std::vector<Region> regions;
  for (int i = 0; i < 4; ++i) regions.push_back({2560.0 * i, 0.0, 2560.0, 1440.0});
  w.set_regions(regions);
  const std::vector<Window> eight = {{80.0, 700.0, 1100.0},  {700.0, 820.0, 1200.0},
                                     {300.0, 1000.0, 800.0}, {900.0, 1100.0, 1000.0},
                                     {1500.0, 560.0, 900.0}, {1400.0, 1200.0, 1000.0},
                                     {100.0, 1250.0, 700.0}, {1900.0, 900.0, 600.0}};
  // The last two monitors drop the final window, giving 8 + 8 + 7 + 7 = 30 caps.
  const std::vector<Window> seven(eight.begin(), eight.end() - 1);
  uint64_t handle = 0x20000;
  add_monitor_windows(w, 0.0, eight, handle);
  add_monitor_windows(w, 2560.0, eight, handle);
  add_monitor_windows(w, 5120.0, seven, handle);
  add_monitor_windows(w, 7680.0, seven, handle);
  add_docks(w, 2560.0, 1440.0, 4);
  return w;
}

// The calm pointer rests at the first monitor's centre.
Vec2 calm_pointer(double) { return {960.0, 540.0}; }

// Circles of radius 300 through the first monitor's caps, once a second.
Vec2 worst_pointer(double t) {
  constexpr double kTau = 6.283185307179586;
  // One turn per second around (1000, 800). Speed is 2π x 300 ≈ 1885 units per second.
  return {1000.0 + 300.0 * std::cos(kTau * t), 800.0 + 300.0 * std::sin(kTau * t)};
}

}  // namespace glim::scenes
