/*
 * Draws one overlay frame. draw_overlay builds a FramePainter, which runs four stages in order:
 * caps with garlands, the dock, objects, then flakes. A stage's failure is stored in the report
 * and ends the frame. Each stage makes sure its compositor visual has a surface, places it
 * relative to the monitor's top-left, and repaints only when its surface is new or its content
 * version or key has changed (caps and the dock are also throttled). OverlayScene keeps this
 * per-layer state between frames. Cap and garland layers of windows no longer drawn are released.
 * FrameReport records the status and whether anything visible changed.
 */
#include "render/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "core/rng.hpp"
#include "render/flakes.hpp"
#include "render/objects.hpp"
#include "render/snow_paths.hpp"

namespace glim {
namespace {

// Room around a cap's ledge. The sides and the bottom leave space for the cornices that
// hang past the ends (up to about 8 units out and 8 down while a spill sags).
constexpr double kCapMarginX = 10.0;
constexpr double kCapAbove = 8.0;
constexpr double kCapBelow = 10.0;
constexpr double kDockMarginX = 2.0;
// The dock box is always at least this deep above the ledge, so shallow snow still gets room to
// grow without an immediate resize.
constexpr double kDockMinDepth = 18.0;
constexpr double kDockAbove = 12.0;
constexpr double kDockBelow = 12.0;
constexpr double kStackGrowX = 6.0;
constexpr double kStackGrowY = 8.0;
// Behind the plow and ahead of it: a full load is drawn up to 48.5 units in front.
constexpr double kPlowBoxBehind = 40.0;
constexpr double kPlowBoxAhead = 50.0;
constexpr double kPlowBoxAbove = 45.0;
constexpr double kPlowBoxHeight = 50.0;
constexpr double kOpacitySteps = 20.0;  // dock opacity moves in 1/20 steps
// Floor for the Loose size check: a surface of up to 4096 pixels in area is kept even when it
// exceeds three times the wanted area.
constexpr uint32_t kMinLooseArea = 4096;
// These are the standard 64-bit FNV-1a offset basis and prime, used by Fnv below.
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// NaN becomes 0, values outside the int32 range saturate, and the rest are truncated toward zero.
int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v,
                                         static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Strict comparisons, so rectangles that only share an edge do not intersect, and a zero-width or
// zero-height rectangle intersects nothing.
bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Rect unite(const Rect& a, const Rect& b) {
  const double l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const double r = std::max(a.x + a.width, b.x + b.width);
  const double bt = std::max(a.y + a.height, b.y + b.height);
  return {l, t, r - l, bt - t};
}

// Quantised value to a signed 64-bit integer: truncated, saturating, NaN as 0.
int64_t quantise(double v) {
  if (std::isnan(v)) return 0;
  // Both bounds are ±2^63. Converting a double at or beyond them to int64 is undefined, so those
  // values saturate instead.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// FNV-1a over the eight bytes of each value, low byte first. Each byte is XORed in and then
// multiplied by the prime.
struct Fnv {
  uint64_t h = kFnvOffset;
  void mix(int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
      h ^= u & 0xff;
      h *= kFnvPrime;
      u >>= 8;
    }
  }
  // Doubles are truncated before mixing, so the caller's multiplier sets the resolution. With x ×
  // 4, x = 1.1 gives 4 and x = 1.2 gives 4.8, which is also 4: those two positions hash the same.
  void mix(double v) { mix(quantise(v)); }
};

// Null for an index past the end, for example an overlay with no dock.
const Surface* dock_of(const World& w, size_t index) {
  return index < w.docks.size() ? &w.docks[index] : nullptr;
}

// Whether a stack is drawn at all: supported, and not resting on a faded-out dock.
bool stack_shown(const World& w, const Ball& base) {
  if (!w.is_supported(base)) return false;
  // Flying, held and cap-resting balls ignore dock fade. Only a ball resting on a dock hides with
  // it.
  if (base.flying || base.held || base.cap) return true;
  const Surface* d = dock_of(w, base.dock);
  return d && d->fade > kHiddenFade;
}

// The plow is hidden when its dock index is out of range or the dock has faded to kHiddenFade or
// below.
bool plow_shown(const World& w) {
  if (!w.plow) return false;
  const Surface* d = dock_of(w, w.plow->dock);
  return d && d->fade > kHiddenFade;
}

// Maps overlay units to the drawing target. Units are scaled to physical pixels, and the pixel
// translation moves the layer's origin pixel onto the target's offset. Example: scale 1.5, x = 100
// units gives 150 px; with origin_x 140 and offset 0 it lands at 10.
Matrix layer_transform(double scale, int32_t origin_x, int32_t origin_y, const DrawTarget& t) {
  return Matrix::scale(scale, scale) *
         Matrix::translation(static_cast<double>(t.offset_x) - origin_x,
                             static_cast<double>(t.offset_y) - origin_y);
}

// Makes sure the layer has a visual and a surface that fits; true when newly allocated.
Result<bool> ensure_layer(Compositor& c, LayerState& layer, PixelSize wanted, SurfaceFit fit) {
  // The visual is created only once and kept across surface resizes.
  if (layer.visual == kNoVisual) layer.visual = GLIM_TRY_VALUE(c.create_visual());
  const std::optional<PixelSize> size = surface_allocation(layer.surface, wanted, fit);
  // Nothing to allocate means the current surface still serves, so no repaint is forced.
  if (!size) return false;
  // On failure the recorded size is left unchanged, so the next frame tries the allocation again.
  GLIM_TRY(c.create_surface(layer.visual, size->width, size->height));
  layer.surface = *size;
  return true;
}

// True when the offset changed.
bool place(Compositor& c, LayerState& layer, int32_t x, int32_t y) {
  // Offsets start at INT32_MIN, so the first call always reaches the compositor. Later calls skip
  // it when nothing moved.
  if (layer.offset_x == x && layer.offset_y == y) return false;
  c.set_offset(layer.visual, x, y);
  layer.offset_x = x;
  layer.offset_y = y;
  return true;
}

template <typename Paint>
Result<void> paint(Compositor& c, LayerState& layer, Paint body) {
  const DrawTarget target = GLIM_TRY_VALUE(c.begin_draw(layer.visual));
  Result<void> painted = body(*target.canvas, target);
  c.end_draw(layer.visual);
  return painted;
}

PixelSize size_of(const PixelRect& r) {
  // pixel_rect keeps width and height at least 1, so these casts never see a negative value.
  return {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height)};
}

bool due(const LayerState& layer, uint64_t version, double now, double throttle) {
  // Both conditions must hold: a new version and more than the throttle since the last draw.
  // last_draw starts at minus infinity, so the time condition is met at first.
  return version != layer.stamp && now - layer.last_draw > throttle;
}

// Lives for one frame only. It holds references to the scene, compositor and frame, and
// accumulates the report.
class FramePainter {
 public:
  FramePainter(OverlayScene& scene, Compositor& c, const SceneFrame& f)
      : scene_(scene), c_(c), f_(f), w_(*f.world) {
    const double s = f.scale;
    // The monitor rectangle in overlay units. A monitor left of 1920 px at scale 1.5 becomes 1280.
    // This is the view that culls caps, the dock and flakes.
    overlay_ = {f.monitor_left / s, f.monitor_top / s, f.monitor_width / s, f.monitor_height / s};
  }

  FrameReport run() {
    if (!step(&FramePainter::caps_and_garlands)) return report_;
    if (!step(&FramePainter::dock)) return report_;
    if (!step(&FramePainter::objects)) return report_;
    // Flakes come last; its status is still recorded even though nothing follows it.
    step(&FramePainter::flakes);
    return report_;
  }

 private:
  bool step(Result<void> (FramePainter::*stage)()) {
    report_.status = (this->*stage)();
    return report_.status.ok();
  }

  // Without a stopwatch every timing reads 0, so the report's seconds stay 0.
  double seconds() const { return f_.stopwatch ? f_.stopwatch() : 0.0; }

  int32_t rel_x(const PixelRect& r) const { return r.left - f_.monitor_left; }
  int32_t rel_y(const PixelRect& r) const { return r.top - f_.monitor_top; }

  bool cap_drawn(const Surface& cap) const {
    return !cap.hidden && !cap.spans.empty() && cap.has_visible_snow() &&
           intersects(cap_box(cap), overlay_);
  }

  bool garland_wanted(const Surface& cap, size_t z) const {
    // z is the window's index in window_order. Only the first kGarlandTopWindows entries, the
    // topmost, get garlands.
    return f_.settings && f_.settings->garlands && z < kGarlandTopWindows && !cap.hidden &&
           !cap.spans.empty() && cap.width > kGarlandMinWindowWidth &&
           intersects(cap_box(cap), overlay_);
  }

  Result<void> caps_and_garlands() {
    std::vector<VisualId>& order = scene_.order;
    order.clear();
    std::unordered_set<uint64_t> met_caps, met_garlands;
    const std::vector<uint64_t>& z = w_.window_order;
    // window_order lists the topmost window first. Walking it backwards fills order bottom to top,
    // matching cap_order. Each window's garland is pushed after its cap, so it sits above that
    // cap.
    for (size_t i = z.size(); i-- > 0;) {
      const uint64_t handle = z[i];
      const auto it = w_.caps.find(handle);
      if (it == w_.caps.end()) continue;
      const Surface& cap = it->second;
      if (cap_drawn(cap)) {
        met_caps.insert(handle);
        LayerState& layer = scene_.caps[handle];
        GLIM_TRY(cap_layer(cap, layer));
        order.push_back(layer.visual);
      }
      if (garland_wanted(cap, i)) {
        const std::vector<GarlandSegment> segs =
            garland_segments(cap.spans, cap.left, cap.width, f_.window_corner_radius);
        // Empty segments leave the handle out of met_garlands, so any earlier garland of this
        // window is released below.
        if (segs.empty()) continue;
        met_garlands.insert(handle);
        GarlandRecord& g = scene_.garlands[handle];
        GLIM_TRY(garland_layer(handle, cap, segs, g));
        order.push_back(g.layer.visual);
      }
    }
    // Children are reset only when the sequence changed, which keeps the compositor untouched on
    // steady frames.
    if (order != scene_.cap_order) {
      GLIM_TRY(c_.set_children(c_.caps_visual(), order));
      scene_.cap_order = order;
      report_.order_rebuilt = true;
      report_.presented = true;
    }
    // Caps not drawn this frame, whether hidden, off-view or closed, lose their visual. An earlier
    // failed stage returns before this point, so stale visuals then last until a successful frame.
    for (auto it = scene_.caps.begin(); it != scene_.caps.end();) {
      if (met_caps.contains(it->first)) {
        ++it;
        continue;
      }
      c_.release_visual(it->second.visual);
      it = scene_.caps.erase(it);
    }
    for (auto it = scene_.garlands.begin(); it != scene_.garlands.end();) {
      if (met_garlands.contains(it->first)) {
        ++it;
        continue;
      }
      release_garland(it->second);
      it = scene_.garlands.erase(it);
    }
    return {};
  }

  // True when the surface was repainted.
  Result<bool> surface_layer(const Surface& s, LayerState& layer, const Rect& box, SurfaceFit fit) {
    const PixelRect px = pixel_rect(box, f_.scale);
    const bool allocated = GLIM_TRY_VALUE(ensure_layer(c_, layer, size_of(px), fit));
    if (place(c_, layer, rel_x(px), rel_y(px))) report_.presented = true;
    const double throttle = repaint_throttle(s.changed, f_.saver);
    // A newly allocated surface is always painted. Otherwise the surface must carry a new
    // change_count and the throttle must have passed.
    if (!allocated && !due(layer, s.change_count, f_.now, throttle)) return false;
    const double started = seconds();
    const Result<void> painted = paint(c_, layer, [&](Canvas& canvas, const DrawTarget& t) {
      canvas.set_transform(layer_transform(f_.scale, px.left, px.top, t));
      return draw_surface_snow(canvas, s, scene_.path);
    });
    // Timing is added before the failure check, so a failed paint still counts.
    report_.surface_seconds += seconds() - started;
    GLIM_TRY(painted);
    // Storing change_count stops this version from being painted again until the surface changes.
    layer.stamp = s.change_count;
    layer.last_draw = f_.now;
    report_.presented = true;
    return true;
  }

  Result<void> cap_layer(const Surface& cap, LayerState& layer) {
    const bool repainted =
        GLIM_TRY_VALUE(surface_layer(cap, layer, cap_box(cap), SurfaceFit::Loose));
    if (repainted) ++report_.cap_repaints;
    return {};
  }

  void release_garland(GarlandRecord& g) {
    for (LayerState& glow : g.glows) c_.release_visual(glow.visual);
    g.glows.clear();
    g.curves.clear();
    c_.release_visual(g.layer.visual);
    g.layer = {};
  }

  Result<void> garland_layer(uint64_t handle, const Surface& cap,
                             const std::vector<GarlandSegment>& segs, GarlandRecord& g) {
    // The band covers the full cap width, from kGarlandBandAbove above the window top to
    // kGarlandBandBelow below it.
    const Rect band{cap.left, cap.top - kGarlandBandAbove, cap.width,
                    kGarlandBandAbove + kGarlandBandBelow};
    const PixelRect px = pixel_rect(band, f_.scale);
    const bool allocated =
        GLIM_TRY_VALUE(ensure_layer(c_, g.layer, size_of(px), SurfaceFit::Exact));
    if (place(c_, g.layer, rel_x(px), rel_y(px))) report_.presented = true;
    std::string key = garland_layout_key(segs);
    // The garland is rebuilt only when its layout key differs or a new surface was allocated.
    // Moving the band alone just re-places it.
    if (!allocated && key == g.key) return {};

    const GarlandGeometry geo = build_garland(segs, handle, f_.settings->garlandStyle);
    // Garland geometry is relative to the cap's top-left. This translation moves it into overlay
    // units ahead of the layer transform.
    const Matrix local = Matrix::translation(cap.left, cap.top);
    auto draw_with = [&](LayerState& layer, auto body) {
      return paint(c_, layer, [&](Canvas& canvas, const DrawTarget& t) {
        canvas.set_transform(local * layer_transform(f_.scale, px.left, px.top, t));
        body(canvas);
        return Result<void>();
      });
    };
    GLIM_TRY(draw_with(g.layer, [&](Canvas& canvas) { draw_garland(canvas, geo); }));
    // Glow layers are always recreated on a rebuild rather than reused.
    for (LayerState& glow : g.glows) c_.release_visual(glow.visual);
    g.glows.clear();
    g.curves.clear();
    std::vector<VisualId> children;
    // Seeding with the window handle gives a window the same twinkle draws on each rebuild with
    // the same groups. Groups without bulbs are skipped before drawing numbers, so they consume
    // none.
    Rng rng(handle);
    for (int group = 0; group < kGlowGroups; ++group) {
      if (!glow_group_has_bulbs(geo, group)) continue;
      const double u1 = rng.unit();
      const double u2 = rng.unit();
      LayerState& glow = g.glows.emplace_back();
      // A fresh LayerState has a 0 × 0 surface, so this always allocates a band-sized surface.
      GLIM_TRY(ensure_layer(c_, glow, size_of(px), SurfaceFit::Exact));
      GLIM_TRY(draw_with(glow, [&](Canvas& canvas) { draw_garland_glow(canvas, geo, group); }));
      const OpacityCurve curve = twinkle_curve(u1, u2, f_.settings->twinkle, f_.saver);
      c_.set_opacity_animation(glow.visual, curve);
      g.curves.push_back(curve);
      children.push_back(glow.visual);
    }
    GLIM_TRY(c_.set_children(g.layer.visual, children));
    g.key = std::move(key);
    // Only a few stamp values are special: kStampNothing and kStampHidden. Garland freshness is
    // tracked by key instead, so the stamp is reset to 0.
    g.layer.stamp = 0;
    g.layer.last_draw = f_.now;
    ++report_.garland_builds;
    report_.presented = true;
    return {};
  }

  Result<void> dock() {
    // The overlay's dock is the world dock at overlay_index. The visual is the compositor's own
    // dock visual, not one this scene creates.
    const Surface* d = dock_of(w_, f_.overlay_index);
    LayerState& layer = scene_.dock;
    const VisualId v = c_.dock_visual();
    layer.visual = v;
    const bool shows =
        d && d->fade > kHiddenFade && d->has_visible_snow() && intersects(dock_box(*d), overlay_);
    if (!shows) {
      // Hiding happens once. kStampHidden marks it so later hidden frames make no compositor
      // calls.
      if (layer.stamp != kStampHidden) {
        c_.set_visible(v, false);
        layer.visible = false;
        layer.stamp = kStampHidden;
        report_.presented = true;
      }
      return {};
    }
    report_.dock_repainted =
        GLIM_TRY_VALUE(surface_layer(*d, layer, dock_box(*d), SurfaceFit::Exact));
    // Opacity moves in twentieths, so tiny fade changes skip set_opacity. A fade of 0.537 rounds
    // 10.74 to 11, giving 0.55.
    const double opacity = std::round(d->fade * kOpacitySteps) / kOpacitySteps;
    if (opacity != layer.opacity) {
      c_.set_opacity(v, opacity);
      layer.opacity = opacity;
      report_.presented = true;
    }
    if (!layer.visible) {
      c_.set_visible(v, true);
      layer.visible = true;
      report_.presented = true;
    }
    return {};
  }

  Result<void> objects() {
    LayerState& layer = scene_.objects;
    layer.visual = c_.objects_visual();
    // No box means no visible stack and no plow, so the layer is hidden rather than sized.
    const std::optional<Rect> box = objects_box(w_);
    if (!box) {
      if (layer.stamp != kStampHidden) {
        c_.set_visible(layer.visual, false);
        layer.visible = false;
        layer.stamp = kStampHidden;
        report_.presented = true;
      }
      return {};
    }
    const PixelRect px = pixel_rect(*box, f_.scale);
    const bool allocated = GLIM_TRY_VALUE(ensure_layer(c_, layer, size_of(px), SurfaceFit::Loose));
    if (place(c_, layer, rel_x(px), rel_y(px))) report_.presented = true;
    if (!layer.visible) {
      c_.set_visible(layer.visual, true);
      layer.visible = true;
      report_.presented = true;
    }
    // Objects use a content hash instead of a change count. The key also mixes the layer's pixel
    // rectangle, so moving or widening it repaints.
    const uint64_t key = objects_content_key(w_, px);
    if (!allocated && key == layer.stamp) return {};
    GLIM_TRY(paint(c_, layer, [&](Canvas& canvas, const DrawTarget& t) {
      canvas.set_transform(layer_transform(f_.scale, px.left, px.top, t));
      return draw_objects(canvas, w_, scene_.path);
    }));
    layer.stamp = key;
    layer.last_draw = f_.now;
    report_.objects_repainted = true;
    report_.presented = true;
    return {};
  }

  Result<void> flakes() {
    LayerState& layer = scene_.flakes;
    layer.visual = c_.flakes_visual();
    const bool any = std::any_of(w_.particles.begin(), w_.particles.end(),
                                 [&](const Particle& p) { return flake_in_view(p, overlay_); });
    // Painting runs while any flake is in view. It runs once more after that if the previous pass
    // drew something, which lets that pass clear them.
    if (!any && !scene_.flakes_drawn) return {};
    const double started = seconds();
    // Half the monitor size, rounded up and at least 1: a 1921 px wide monitor gets a 961 px wide
    // surface.
    const PixelSize half{static_cast<uint32_t>((std::max(f_.monitor_width, 1) + 1) / 2),
                         static_cast<uint32_t>((std::max(f_.monitor_height, 1) + 1) / 2)};
    GLIM_TRY(ensure_layer(c_, layer, half, SurfaceFit::Exact));
    size_t drawn = 0;
    const Result<void> painted = paint(c_, layer, [&](Canvas& canvas, const DrawTarget& t) {
      const double s = f_.scale * 0.5;
      // Half scale, with the monitor's origin halved too, so the monitor's top-left lands on the
      // target offset.
      canvas.set_transform(Matrix::scale(s, s) *
                           Matrix::translation(t.offset_x - f_.monitor_left * 0.5,
                                               t.offset_y - f_.monitor_top * 0.5));
      drawn = draw_flakes(canvas, w_.particles, overlay_, f_.flake_atlas, scene_.sprites);
      return Result<void>();
    });
    report_.flake_seconds += seconds() - started;
    GLIM_TRY(painted);
    // Drawing nothing this time means the next frame without flakes in view can skip the layer.
    scene_.flakes_drawn = drawn > 0;
    report_.flakes_painted = true;
    report_.presented = true;
    return {};
  }

  OverlayScene& scene_;
  Compositor& c_;
  const SceneFrame& f_;
  const World& w_;
  Rect overlay_;
  FrameReport report_;
};

}  // namespace

PixelRect pixel_rect(const Rect& units, double scale) {
  // Outward rounding keeps every covered pixel. With x 10.3, width 5 and scale 1.5: left is
  // floor(15.45) = 15 and right is ceil(22.95) = 23, so width is 8.
  const double l = std::floor(units.x * scale), t = std::floor(units.y * scale);
  const double r = std::ceil((units.x + units.width) * scale);
  const double b = std::ceil((units.y + units.height) * scale);
  const int32_t li = clamp_i32(l), ti = clamp_i32(t);
  // The difference is taken in int64 so clamped extremes cannot overflow before the 1..INT32_MAX
  // clamp.
  const int64_t w = static_cast<int64_t>(clamp_i32(r)) - li;
  const int64_t h = static_cast<int64_t>(clamp_i32(b)) - ti;
  return {li, ti, static_cast<int32_t>(std::clamp<int64_t>(w, 1, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(h, 1, INT32_MAX))};
}

std::optional<PixelSize> surface_allocation(PixelSize current, PixelSize wanted, SurfaceFit fit) {
  const uint32_t w = std::max<uint32_t>(wanted.width, 1), h = std::max<uint32_t>(wanted.height, 1);
  // Exact reallocates on any size difference.
  if (fit == SurfaceFit::Exact) {
    if (current.width == w && current.height == h) return std::nullopt;
    return PixelSize{w, h};
  }
  // Loose keeps the surface while it covers the wanted size and its area is at most max(3 ×
  // wanted, 4096). Otherwise it grows each side by a quarter plus 16. Wanted 100×40 gives 141×66
  // (area 9306). Later, wanted 60×40 sets a limit of 7200, which is below 9306, so it shrinks to
  // 91×66.
  const uint64_t area = uint64_t{current.width} * current.height;
  const uint64_t limit = std::max<uint64_t>(3 * uint64_t{w} * h, kMinLooseArea);
  if (current.width >= w && current.height >= h && area <= limit) return std::nullopt;
  return PixelSize{w + w / 4 + 16, h + h / 4 + 16};
}

double repaint_throttle(bool changed_this_step, bool saver) {
  if (changed_this_step) return kActiveThrottle;
  return saver ? kSaverThrottle : kIdleThrottle;
}

Rect cap_box(const Surface& cap) {
  return {cap.left - kCapMarginX, cap.top - cap.max_depth - kCapAbove, cap.width + 2 * kCapMarginX,
          cap.max_depth + kCapAbove + kCapBelow};
}

Rect dock_box(const Surface& dock) {
  // A depth of 5 becomes 18, so the box runs from top − 30 to top + 12, 42 units tall.
  const double h = std::max(dock.max_depth, kDockMinDepth);
  return {dock.left - kDockMarginX, dock.top - h - kDockAbove, dock.width + 2 * kDockMarginX,
          h + kDockAbove + kDockBelow};
}

std::optional<Rect> objects_box(const World& w) {
  std::optional<Rect> box;
  auto add = [&box](const Rect& r) { box = box ? unite(*box, r) : r; };
  for (const Ball& b : w.balls) {
    // Balls flagged below are skipped. Each counted ball adds the bounds of its whole stack.
    if (b.below || !stack_shown(w, b)) continue;
    add(w.stack_bounds(b.id));
  }
  if (plow_shown(w)) {
    const Surface& d = w.docks[w.plow->dock];
    // min(back, front) gives the left edge for either sign of dir. At x 200, dir 1 the box spans
    // 160 to 250; at dir −1 it spans 150 to 240.
    const double back = w.plow->x - w.plow->dir * kPlowBoxBehind;
    const double front = w.plow->x + w.plow->dir * kPlowBoxAhead;
    add({std::min(back, front), d.top - kPlowBoxAbove, kPlowBoxBehind + kPlowBoxAhead,
         kPlowBoxHeight});
  }
  return box;
}

uint64_t objects_content_key(const World& w, const PixelRect& layer) {
  Fnv k;
  if (w.plow && w.plow->dock < w.docks.size()) {
    const Plow& p = *w.plow;
    // Each factor sets how finely a value must change to alter the key. While a plow exists the
    // clock is mixed, so the key changes whenever truncated clock × 9 does, even if nothing moves.
    k.mix(w.docks[p.dock].fade * 30.0);
    k.mix(p.x * 4.0);
    k.mix(p.lift * 100.0);
    k.mix(w.clock * 9.0);
    k.mix(p.load * 40.0);
  }
  for (const Ball& base : w.balls) {
    if (base.below || !stack_shown(w, base)) continue;
    // Resting-dock fade is mixed because a fading dock draws its stack with a layer.
    if (base.dock < w.docks.size()) k.mix(w.docks[base.dock].fade * 30.0);
    for (uint32_t id : w.stack_of(base.id)) {
      const Ball& b = w.ball(id);
      k.mix(b.x * 4.0);
      k.mix(b.y * 4.0);
      k.mix(b.r * 8.0);
      k.mix(b.roll * 20.0);
      k.mix(b.pop * 50.0);
    }
    k.mix(base.reveal * 60.0);
    k.mix(base.highlight * 20.0);
    k.mix(int64_t{base.held ? 1 : 0});
    k.mix(base.lean * 20.0);
  }
  // Only left, top and width of the layer rectangle are mixed.
  k.mix(int64_t{layer.left});
  k.mix(int64_t{layer.top});
  k.mix(int64_t{layer.width});
  return k.h;
}

FrameReport draw_overlay(OverlayScene& scene, Compositor& compositor, const SceneFrame& frame) {
  // With no world, an empty report is returned: nothing presented, status OK.
  if (!frame.world) return {};
  return FramePainter(scene, compositor, frame).run();
}

void release_overlay_scene(OverlayScene& scene, Compositor& compositor) {
  // Cap and garland visuals are released. The dock, objects and flakes visuals come from
  // compositor accessors and are only reset here, which forces a new surface, offset and repaint
  // on the next frame.
  for (auto& [handle, layer] : scene.caps) compositor.release_visual(layer.visual);
  for (auto& [handle, g] : scene.garlands) {
    for (LayerState& glow : g.glows) compositor.release_visual(glow.visual);
    compositor.release_visual(g.layer.visual);
  }
  scene.caps.clear();
  scene.garlands.clear();
  scene.cap_order.clear();
  scene.dock = {};
  scene.objects = {};
  scene.flakes = {};
  scene.flakes_drawn = false;
}

}  // namespace glim
