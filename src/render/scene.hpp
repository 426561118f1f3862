// The composition plan of one overlay: per frame, which cap, garland, dock, objects and
// flakes layers exist, where they sit, what surface each owns and which of them must be
// repainted. Decisions are made here, portably; a `Compositor` carries them out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/settings.hpp"
#include "core/world.hpp"
#include "render/compositor.hpp"
#include "render/garlands.hpp"

namespace glim {

// Layer stamps besides content versions and keys.
inline constexpr uint64_t kStampNothing = std::numeric_limits<uint64_t>::max();     // -1
inline constexpr uint64_t kStampHidden = std::numeric_limits<uint64_t>::max() - 1;  // -2

// Repaint throttles of caps and docks, seconds.
inline constexpr double kActiveThrottle = 1.0 / 30.0;  // changed during this frame's step
inline constexpr double kIdleThrottle = 1.0 / 15.0;
inline constexpr double kSaverThrottle = 2.0 / 15.0;

struct PixelSize {
  uint32_t width = 0;  // 0: no surface
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// A rectangle in physical pixels: floor of the scaled left/top, ceil of right/bottom,
// clamped to the i32 range, at least 1 x 1.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 1;
  int32_t height = 1;
  bool operator==(const PixelRect&) const = default;
};
PixelRect pixel_rect(const Rect& units, double scale);

enum class SurfaceFit : uint8_t {
  Exact,  // dock, flakes, garlands: exactly the wanted size
  Loose,  // caps, objects: headroom so small growth does not reallocate
};
// The size to allocate, or nothing when the current surface still serves.
std::optional<PixelSize> surface_allocation(PixelSize current, PixelSize wanted, SurfaceFit fit);

// The cap throttle for this frame.
double repaint_throttle(bool changed_this_step, bool saver);

// Boxes in overlay units around what a surface may show.
Rect cap_box(const Surface& cap);
Rect dock_box(const Surface& dock);

// The objects layer: the box around every visible stack and the plow (none when empty),
// and the content key that changes exactly when something drawn would change.
std::optional<Rect> objects_box(const World& world);
uint64_t objects_content_key(const World& world, const PixelRect& layer);

struct LayerState {
  VisualId visual = kNoVisual;
  PixelSize surface;
  int32_t offset_x = std::numeric_limits<int32_t>::min();
  int32_t offset_y = std::numeric_limits<int32_t>::min();
  uint64_t stamp = kStampNothing;
  double last_draw = -std::numeric_limits<double>::infinity();
  double opacity = -1.0;
  bool visible = true;
};

struct GarlandRecord {
  LayerState layer;  // wire and bulbs
  std::string key;   // layout the layer was built for
  std::vector<LayerState> glows;
  std::vector<OpacityCurve> curves;  // one per glow, as handed to the compositor
};

// What one overlay remembers between frames.
struct OverlayScene {
  std::unordered_map<uint64_t, LayerState> caps;
  std::unordered_map<uint64_t, GarlandRecord> garlands;
  std::vector<VisualId> cap_order;  // children of the caps visual, bottom to top
  LayerState dock;
  LayerState objects;
  LayerState flakes;
  bool flakes_drawn = false;
  // Reused between frames.
  PathGeometry path;
  std::vector<Sprite> sprites;
  std::vector<VisualId> order;
};

struct SceneFrame {
  const World* world = nullptr;
  const Settings* settings = nullptr;  // garlands, garlandStyle, twinkle
  int32_t monitor_left = 0;            // the overlay's monitor, physical pixels
  int32_t monitor_top = 0;
  int32_t monitor_width = 0;
  int32_t monitor_height = 0;
  size_t overlay_index = 0;  // its dock is the world's dock of this index
  double scale = 1.0;
  double now = 0.0;
  bool saver = false;
  double window_corner_radius = 0.0;  // keeps garlands clear of rounded corners
  BitmapHandle flake_atlas;
  // Seconds on a monotonic clock, for the drawing-time figures; none: not measured.
  std::function<double()> stopwatch;
};

struct FrameReport {
  Result<void> status;  // the first compositor or drawing failure
  bool presented = false;
  size_t cap_repaints = 0;
  size_t garland_builds = 0;
  bool dock_repainted = false;
  bool objects_repainted = false;
  bool flakes_painted = false;
  bool order_rebuilt = false;
  double surface_seconds = 0.0;  // repainting caps and the dock
  double flake_seconds = 0.0;    // the flakes layer
};

// One frame of one overlay. Stops at the first compositor or drawing failure; what was
// already placed stays.
FrameReport draw_overlay(OverlayScene& scene, Compositor& compositor, const SceneFrame& frame);
// Releases every per-window visual (the overlay is going away or being rebuilt).
void release_overlay_scene(OverlayScene& scene, Compositor& compositor);

}  // namespace glim
