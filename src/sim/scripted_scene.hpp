// A scripted desktop for the scene tool: a few application windows (one of which slides
// across), a taskbar with a snowman, and the world records the script fills in where the
// world does not make them itself yet (caps and docks from the windows, a plow run, flakes).
// Everything is deterministic: the same options give the same frames.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "core/world.hpp"

namespace glim {

struct ScriptedWindow {
  uint64_t handle = 0;
  double x = 0, y = 0, width = 0, height = 0;  // overlay units
  double vx = 0;                               // slides while the script says so
  uint32_t colour = 0;                         // title bar, 0xRRGGBB
};

class ScriptedScene {
 public:
  // A monitor of `width` x `height` physical pixels at `scale`.
  ScriptedScene(int width, int height, double scale);

  // Lays out the windows, caps and dock in `world` and seeds the first snow.
  void start(World& world);
  // After the warm-up, when the recorded part begins: a snowman is completed.
  void begin_show(World& world);
  // Before World::step: moves windows and keeps their caps in line.
  void before_step(World& world, double t, double dt);
  // After World::step: supplies what the world does not animate by itself yet.
  void after_step(World& world, double t, double dt);

  // The desktop under the overlay: wallpaper, windows back to front, the taskbar.
  void paint_backdrop(cairo_t* cr) const;

  const std::vector<ScriptedWindow>& windows() const { return windows_; }
  double units_width() const { return width_ / scale_; }
  double units_height() const { return height_ / scale_; }

 private:
  void sync_caps(World& world) const;
  void script_flakes(World& world, double t);
  void script_plow(World& world, double dt);

  int width_;
  int height_;
  double scale_;
  double taskbar_top_;
  std::vector<ScriptedWindow> windows_;  // frontmost first
  bool world_spawns_flakes_ = false;
  bool world_runs_plow_ = false;
  size_t scripted_ = 0;  // particles the script appended at the end of the list
  double plow_x_ = 0.0;
};

}  // namespace glim
