/*
 * Lays out garlands and paints their lights. `garland_segments` trims a window's visible top-edge
 * spans into window-relative segments, and `garland_layout_key` turns those segments into a text
 * key that changes whenever they do. `build_garland` then hangs a scalloped wire polyline and
 * evenly spaced bulbs on each segment. It colours each bulb from the style's palette, offset by
 * the window id, and assigns it one of five glow groups. `draw_garland` paints the unlit wire and
 * bulbs once. `draw_garland_glow` paints one group's halos, and `twinkle_curve` builds that
 * group's looping opacity animation for the compositor.
 */
#include "render/garlands.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace glim {
namespace {

constexpr std::array<Color, 5> kClassic = {Color{1.0, 0.23, 0.25}, Color{1.0, 0.78, 0.2},
                                           Color{0.3, 0.9, 0.4}, Color{0.3, 0.6, 1.0},
                                           Color{0.95, 0.4, 0.9}};
constexpr std::array<Color, 3> kWarm = {Color{1.0, 0.86, 0.58}, Color{1.0, 0.76, 0.42},
                                        Color{1.0, 0.92, 0.72}};
constexpr std::array<Color, 4> kIcy = {Color{0.55, 0.85, 1.0}, Color{0.85, 0.96, 1.0},
                                       Color{0.4, 0.68, 1.0}, Color{0.7, 0.8, 1.0}};
constexpr std::array<Color, 4> kCandy = {Color{1.0, 0.2, 0.3}, Color{1.0, 0.96, 0.96},
                                         Color{1.0, 0.5, 0.72}, Color{0.4, 0.95, 0.65}};

constexpr double kWireTop = 3.5;
constexpr double kWireSag = 4.5;
constexpr double kScallopWidth = 64.0;
constexpr double kWireStep = 4.0;
constexpr double kFirstBulb = 7.5;
constexpr double kBulbSpacing = 15.0;
constexpr double kBulbDrop = 4.0;  // bulb body centre below its socket
constexpr uint64_t kColorSeedModulus = 7919;
constexpr Color kWireColor{0.08, 0.16, 0.10, 0.9};
constexpr Color kSocketColor{0.15, 0.18, 0.15, 1.0};
constexpr double kUnlitBulb = 0.45;
constexpr double kGlowRadius = 10.0;

// Twinkle levels: dim between flashes, full at the peak.
constexpr double kDimLevel = 0.12;
constexpr double kSwing = 1.0 - kDimLevel;

double wire_y(double x, double d) {
  return kWireTop +
         kWireSag * std::sin(std::fmod(x - d, kScallopWidth) * std::numbers::pi / kScallopWidth);
}

// Shortest round-trip form, so equal layouts give equal keys and any change shows.
void append_number(std::string& out, double v) {
  std::array<char, 32> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  // If the conversion fails, nothing is appended.
  if (ec == std::errc()) out.append(buf.data(), end);
}

}  // namespace

std::span<const Color> garland_palette(GarlandStyle style) {
  switch (style) {
    case GarlandStyle::Warm: return kWarm;
    case GarlandStyle::Icy: return kIcy;
    case GarlandStyle::Candy: return kCandy;
    case GarlandStyle::Classic: break;
  }
  // Classic, and any value not listed above, use the classic palette.
  return kClassic;
}

std::vector<GarlandSegment> garland_segments(std::span<const std::pair<double, double>> spans,
                                             double left, double width, double corner_radius) {
  std::vector<GarlandSegment> out;
  // Keeps 4 units beyond the corner radius clear at each end.
  const double lo = left + corner_radius + 4.0;
  const double hi = left + width - corner_radius - 4.0;
  for (const auto& [a, b] : spans) {
    const double s = std::max(a, lo) - left;
    // Example: left 100, width 400, radius 8 gives lo 112 and hi 488, so the span (50, 300)
    // becomes 12..200 and is kept, while (480, 600) becomes 380..388 and is dropped. Spans lying
    // wholly outside give a negative length and are dropped too.
    const double e = std::min(b, hi) - left;
    if (e - s > kGarlandMinSegment) out.push_back({s, e});
  }
  return out;
}

std::string garland_layout_key(std::span<const GarlandSegment> segments) {
  std::string key;
  for (const GarlandSegment& s : segments) {
    // Commas go only between pairs, so no segments gives an empty key.
    if (!key.empty()) key += ',';
    append_number(key, s.start);
    key += ':';
    append_number(key, s.end);
  }
  return key;
}

int garland_glow_group(size_t bulb_index) {
  // Neighbouring bulbs land in different groups: indices 0 to 5 give 0, 2, 4, 2, 4, 1.
  return static_cast<int>((7 * bulb_index + bulb_index / 3) % kGlowGroups);
}

GarlandGeometry build_garland(std::span<const GarlandSegment> segments, uint64_t window_id,
                              GarlandStyle style) {
  GarlandGeometry g;
  const std::span<const Color> palette = garland_palette(style);
  // The id only shifts where the palette starts, so different windows start on different colours.
  const uint64_t seed = window_id % kColorSeedModulus;
  for (const GarlandSegment& seg : segments) {
    const double d = seg.start, e = seg.end;
    std::vector<Point>& wire = g.wires.emplace_back();
    // Points lie every 4 units, and the last one is clamped to e so the wire ends exactly there:
    // for the segment 0..10 the points are 0, 4, 8 and 10.
    for (double x = d;; x += kWireStep) {
      const double px = std::min(x, e);
      wire.push_back({px, wire_y(px, d)});
      if (px >= e) break;
    }
    // For the segment 0..50, bulbs sit at 7.5, 22.5 and 37.5, because 52.5 is not below 47.
    for (double x = d + kFirstBulb; x < e - 3.0; x += kBulbSpacing) {
      // The index counts bulbs across all segments, so colours and glow groups run on from one
      // segment to the next.
      const size_t n = g.bulbs.size();
      g.bulbs.push_back(
          {{x, wire_y(x, d)}, palette[(seed + n) % palette.size()], garland_glow_group(n)});
    }
  }
  return g;
}

bool glow_group_has_bulbs(const GarlandGeometry& g, int group) {
  return std::any_of(g.bulbs.begin(), g.bulbs.end(),
                     [group](const GarlandBulb& b) { return b.glow_group == group; });
}

void draw_garland(Canvas& canvas, const GarlandGeometry& garland) {
  const Brush wire = SolidBrush{kWireColor};
  for (const std::vector<Point>& line : garland.wires) {
    // Each wire is stroked one 1-unit line per pair of neighbouring points.
    for (size_t i = 1; i < line.size(); ++i) canvas.draw_line(line[i - 1], line[i], wire, 1.0);
  }
  const Brush socket = SolidBrush{kSocketColor};
  for (const GarlandBulb& b : garland.bulbs) {
    // Socket: 2.4 wide, from 0.5 above the hanging point to 1.5 below it.
    canvas.fill_rectangle({b.at.x - 1.2, b.at.y - 0.5, b.at.x + 1.2, b.at.y + 1.5}, socket);
    const Color body{b.color.r * kUnlitBulb, b.color.g * kUnlitBulb, b.color.b * kUnlitBulb, 1.0};
    canvas.fill_ellipse({{b.at.x, b.at.y + kBulbDrop}, 2.1, 2.8}, SolidBrush{body});
  }
}

// Each halo is centred on the bulb body, the same point `draw_garland` uses, and fades from alpha
// 0.8 to 0 at radius 10.
void draw_garland_glow(Canvas& canvas, const GarlandGeometry& garland, int group) {
  for (const GarlandBulb& b : garland.bulbs) {
    if (b.glow_group != group) continue;
    const Color c = b.color;
    RadialGradientBrush brush;
    brush.stops = {{0.0, {c.r, c.g, c.b, 0.8}},
                   {0.08, {c.r, c.g, c.b, 0.75}},
                   {0.55, {c.r, c.g, c.b, 0.3}},
                   {1.0, {c.r, c.g, c.b, 0.0}}};
    brush.center = {b.at.x, b.at.y + kBulbDrop};
    brush.radius_x = brush.radius_y = kGlowRadius;
    canvas.fill_ellipse({brush.center, kGlowRadius, kGlowRadius}, brush);
  }
}

double OpacityCurve::value_at(double t) const {
  // With no segments the layer stays fully opaque.
  if (segments.empty()) return 1.0;
  if (repeat_length > 0.0 && t >= repeat_from + repeat_length) {
    // Only times past the first repeat end are folded back into [repeat_from, repeat_from +
    // repeat_length).
    t = repeat_from + std::fmod(t - repeat_from, repeat_length);
  }
  const CubicSegment* seg = &segments.front();
  for (const CubicSegment& s : segments) {
    // Uses the last segment that has begun; a time before the first begin uses the first segment,
    // with u clamped to 0.
    if (s.begin <= t) seg = &s;
  }
  const double u = std::max(t - seg->begin, 0.0);
  // The cubic is evaluated in Horner form, in time since the segment began.
  return seg->constant + u * (seg->linear + u * (seg->quadratic + u * seg->cubic));
}

OpacityCurve twinkle_curve(double u1, double u2, double twinkle, bool saver) {
  // The saver setting scales the speed by 0.6, which makes the period longer.
  const double w = saver ? twinkle * 0.6 : twinkle;
  // Example: u1 = 0.5 and twinkle 1 give (0.8 + 0.225) * 1.3 = 1.3325 seconds; speeds below 0.2
  // are treated as 0.2.
  const double period = (0.8 + 0.45 * u1) * 1.3 / std::max(w, 0.2);
  const double p = u2;
  // The first descent takes longer the higher the random start level; with p = 0.5 and period
  // 1.3325, t0 = 0.666 and start = 0.56.
  const double t0 = std::max(std::min(p, 0.999) * period, 0.05);
  const double start = kDimLevel + kSwing * p;
  const double drop = start - kDimLevel;
  const double t2 = period * period, t3 = t2 * period;
  OpacityCurve c;
  // Smoothstep from the random start level down to dim, then up to full and back.
  c.segments.push_back({0.0, start, 0.0, -3.0 * drop / (t0 * t0), 2.0 * drop / (t0 * t0 * t0)});
  // 2.64 and 1.76 are 3 and 2 times kSwing, so the value rises from 0.12 to 1.0 over one period
  // with zero slope at both ends; the next segment mirrors this back down to 0.12.
  c.segments.push_back({t0, kDimLevel, 0.0, 2.64 / t2, -1.76 / t3});
  c.segments.push_back({t0 + period, 1.0, 0.0, -2.64 / t2, 1.76 / t3});
  // Only the dim-to-full-to-dim cycle loops; the opening descent from the random start level plays
  // once.
  c.repeat_from = t0;
  c.repeat_length = 2.0 * period;
  return c;
}

}  // namespace glim
