// A horizontal ledge holding snow as a height field of 3-unit columns: a cap on a window's
// top edge or a dock along a monitor's bottom. Depth is measured upwards from the ledge, so
// the snow surface lies at y = top - depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/geometry.hpp"

namespace glim {

// Whether shed snow simply drops (window gone or hidden) or is tossed.
enum class Drop : bool { No = false, Yes = true };

// Whether Surface::deposit follows the column texture (snow from the sky) or lays it evenly.
enum class Texture : bool { Even = false, Uneven = true };

// How Surface::shed picks the snow it removes.
enum class ShedMode : uint8_t {
  Thrown = 0,   // by a moving window: the trailing end leaves first when moving sideways
  Dropped = 1,  // window gone or hidden: everything falls
  Heaps = 2,    // only the heaps above the average depth
};

// Snow leaving a surface, handed to the world's falling-clump facility.
struct SnowDrop {
  double x = 0.0;
  double y = 0.0;
  double amount = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  uint64_t source = 0;      // the surface's id
  double half_width = 0.0;  // horizontal scatter of the pieces: 6 for shed groups, 4 for spill
  Drop drop = Drop::No;
  bool operator==(const SnowDrop&) const = default;
};
using SnowSpawn = std::function<void(const SnowDrop&)>;

// The y of a point on the ledge or its snow, and the rounded-corner drop included in it.
struct LedgePoint {
  double y = 0.0;
  double drop = 0.0;
  bool operator==(const LedgePoint&) const = default;
};

class Surface {
 public:
  static constexpr double kColumnWidth = 3.0;
  static constexpr double kMaxSpill = 18.0;

  // Declaration order is part of the record's definition; keep it.
  std::vector<double> heights;                   // true depth per column, >= 0
  std::vector<double> displayed;                 // drawn depth per column, eases towards heights
  std::vector<double> noise;                     // per-column texture in -1 .. 1
  std::vector<std::pair<double, double>> spans;  // visible x intervals, left to right
  uint64_t id = 0;  // window handle for a cap; bitwise complement of the index for a dock
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double max_depth = 0.0;
  double corner_radius = 0.0;
  double fade = 1.0;  // dock opacity
  uint64_t change_count = 0;
  double spill_left = 0.0;
  double spill_right = 0.0;
  double spill_left_age = 0.0;
  double spill_right_age = 0.0;
  double display_change = 0.0;
  bool hidden = false;
  bool blocked = false;
  bool has_taskbar = false;
  bool changed = false;

  Surface(uint64_t id, double left, double top, double width, double max_depth,
          double corner_radius);

  // Columns: n = max(ceil(width / 3), 2).
  static size_t column_count_for(double width);
  size_t column_count() const { return heights.size(); }
  // floor((x - left) / 3); may be negative or past the last column.
  int64_t column_at(double x) const;
  // The column under x when there is one.
  bool on_columns(double x) const;
  double column_center(size_t i) const {
    return left + kColumnWidth * (static_cast<double>(i) + 0.5);
  }
  // How far the rounded window corner drops the ledge at x (0 away from the ends).
  double corner_drop(double x) const;
  // Most snow column i may hold.
  double capacity(size_t i) const;
  // Any column above 0.4 (true or displayed) or a spill above 0.3.
  bool has_visible_snow() const;

  // Records a change of the snow for the drawing side: sets changed and counts it.
  void mark_changed() {
    changed = true;
    ++change_count;
  }

  void move_resize(double new_left, double new_top, double new_width);
  void deposit(double x, double amount, double spread, Texture texture);
  void settle(double dt);
  // Returns the changed flag.
  bool ease_display(double dt);
  // Settles each of the surfaces and eases its display exactly as settle followed by
  // ease_display would, in one pass over the columns. The sweep along a surface is one long
  // chain of dependent additions; running several surfaces side by side overlaps them.
  static void settle_and_ease_all(std::span<Surface* const> surfaces, double dt);
  void melt(double amount);
  void shed(double fraction, double vx, double vy, ShedMode mode, const SnowSpawn& spawn);
  void prefill();
  void restore(const std::vector<double>& profile);

  LedgePoint snow_top(double x) const;
  double shown_top(double x) const;
  LedgePoint base_y(double x) const;
  double slope(double x, double half_width) const;
  bool in_span(double x) const;
  std::vector<double> export_profile() const;

  // Ages the spill at both ends and drops it as a clump when it is due; window_velocity is
  // the cap's window's smoothed velocity.
  void advance_spill(double dt, Vec2 window_velocity, const SnowSpawn& spawn);
  // Moves fade towards 0 while hidden and towards 1 otherwise, in 0.15 s.
  void advance_fade(double dt);

  bool operator==(const Surface&) const = default;

 private:
  // Capacities of every column, kept for the per-frame settle and rebuilt whenever one of
  // their inputs differs. Derived data: it never makes two surfaces unequal.
  struct CapacityCache {
    std::vector<double> values;
    double left = 0.0;
    double width = 0.0;
    double corner_radius = 0.0;
    double max_depth = 0.0;
    size_t columns = 0;
    bool valid = false;
    bool operator==(const CapacityCache&) const { return true; }
  };

  void regenerate_noise();
  // What settle does after the sweep: snow above capacity slides away, crumbs go.
  void settle_after_sweep(double dt);
  // The end of a display easing whose largest step was most: counts a change worth a redraw.
  void note_display_change(double most);
  const double* capacities() const;

  mutable CapacityCache capacity_cache_;
};

}  // namespace glim
