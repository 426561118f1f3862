// The composition port. The renderer decides which visuals exist, where they sit, what
// surface each one owns and when it is repainted; an implementation of `Compositor`
// carries that out for one overlay (DirectComposition on Windows, a software blender on
// Linux). Its calls mirror the IDCompositionVisual / IDCompositionSurface calls they stand
// for, so the Windows side stays a translation.
#pragma once

#include <cstdint>
#include <span>

#include "render/canvas.hpp"
#include "render/garlands.hpp"

namespace glim {

using VisualId = uint32_t;
inline constexpr VisualId kNoVisual = 0;

// What `begin_draw` hands out: a cleared surface and where it lies inside the
// compositor's atlas (the renderer adds that offset to its transform).
struct DrawTarget {
  Canvas* canvas = nullptr;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
};

class Compositor {
 public:
  virtual ~Compositor() = default;

  // The overlay's fixed children of its root, bottom to top: the caps container (which
  // holds the per-window cap and garland visuals), the dock, objects and flakes layers.
  // The flakes visual is scaled by 2 with linear filtering: its surface is half size.
  virtual VisualId caps_visual() const = 0;
  virtual VisualId dock_visual() const = 0;
  virtual VisualId objects_visual() const = 0;
  virtual VisualId flakes_visual() const = 0;

  // Failures carry the failing call's HRESULT as their code.
  virtual Result<VisualId> create_visual() = 0;      // CreateVisual
  virtual void release_visual(VisualId visual) = 0;  // also drops its surface
  // CreateSurface (premultiplied BGRA) + SetContent; the old surface is released.
  virtual Result<void> create_surface(VisualId visual, uint32_t width, uint32_t height) = 0;
  // BeginDraw on the whole surface; identity transform, cleared to transparent.
  virtual Result<DrawTarget> begin_draw(VisualId visual) = 0;
  virtual void end_draw(VisualId visual) = 0;  // failures are not reported

  virtual void set_offset(VisualId visual, int32_t x, int32_t y) = 0;
  virtual void set_opacity(VisualId visual, double opacity) = 0;
  // A compositor-driven opacity animation, starting at the next commit.
  virtual void set_opacity_animation(VisualId visual, const OpacityCurve& curve) = 0;
  virtual void set_visible(VisualId visual, bool visible) = 0;
  // RemoveAllVisuals, then AddVisual for each child in order, each above the previous.
  virtual Result<void> set_children(VisualId parent, std::span<const VisualId> children) = 0;
};

}  // namespace glim
