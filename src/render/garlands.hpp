// Garlands of lights along the tops of the topmost windows: where they hang, what the
// wire and bulbs look like, and how the bulbs twinkle. The twinkle is a compositor
// opacity animation per glow group, so it costs no repaints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.hpp"
#include "render/canvas.hpp"

namespace glim {

inline constexpr double kGarlandMinWindowWidth = 160.0;
inline constexpr double kGarlandMinSegment = 40.0;
inline constexpr size_t kGarlandTopWindows = 10;
inline constexpr int kGlowGroups = 5;
// The garland's layer covers this band around the window's top edge.
inline constexpr double kGarlandBandAbove = 2.0;
inline constexpr double kGarlandBandBelow = 16.0;

// Colours of one style; the palette size is the span's length.
std::span<const Color> garland_palette(GarlandStyle style);

// A piece of a window's top edge that carries wire and bulbs, relative to the window's left.
struct GarlandSegment {
  double start = 0.0;
  double end = 0.0;
  bool operator==(const GarlandSegment&) const = default;
};

// Visible spans of the top edge (absolute x), kept clear of the rounded corners and made
// relative to `left`; segments of 40 units or less are dropped.
std::vector<GarlandSegment> garland_segments(std::span<const std::pair<double, double>> spans,
                                             double left, double width, double corner_radius);
// "start:end" pairs joined by ","; equal keys mean the layout need not be rebuilt.
std::string garland_layout_key(std::span<const GarlandSegment> segments);

struct GarlandBulb {
  Point at;  // where the bulb hangs on the wire; the body is 4 units lower
  Color color;
  int glow_group = 0;
};

struct GarlandGeometry {
  std::vector<std::vector<Point>> wires;  // one polyline per segment
  std::vector<GarlandBulb> bulbs;         // counted across all segments
};

// Wire scallops and bulbs in window-relative units (y = 0 is the top edge).
GarlandGeometry build_garland(std::span<const GarlandSegment> segments, uint64_t window_id,
                              GarlandStyle style);
int garland_glow_group(size_t bulb_index);
bool glow_group_has_bulbs(const GarlandGeometry& g, int group);

// Wire and bulb bodies (unlit).
void draw_garland(Canvas& canvas, const GarlandGeometry& garland);
// The halos of one glow group; its layer's opacity animation makes them twinkle.
void draw_garland_glow(Canvas& canvas, const GarlandGeometry& garland, int group);

// A compositor scalar animation (IDCompositionAnimation): cubic segments, each valid from
// its begin offset to the next one's, then the span [repeat_from, end) repeated for ever.
struct CubicSegment {
  double begin = 0.0;
  double constant = 0.0, linear = 0.0, quadratic = 0.0, cubic = 0.0;
};
struct OpacityCurve {
  std::vector<CubicSegment> segments;
  double repeat_from = 0.0;
  double repeat_length = 0.0;  // 0: the last segment holds for ever

  double value_at(double t) const;
};

// One glow group's twinkle: u1 and u2 are the group's two draws from the window's
// generator, `twinkle` the setting (speed), `saver` shortens nothing but slows it.
OpacityCurve twinkle_curve(double u1, double u2, double twinkle, bool saver);

}  // namespace glim
