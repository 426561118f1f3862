// A software compositor for the Linux host and tests: keeps the overlay's visual tree
// with Cairo image surfaces and blends it over a backdrop, honouring offsets, opacity,
// visibility, the compositor-driven opacity animations and the flakes layer's 2x scale.
// Atlas offsets are always 0 (each surface is its own image).
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "render/compositor.hpp"
#include "linux/canvas_cairo.hpp"

namespace glim {

class SoftCompositor final : public Compositor {
 public:
  struct Visual {
    cairo_surface_t* surface = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    double opacity = 1.0;
    std::optional<OpacityCurve> animation;
    double animation_start = 0.0;
    bool animation_pending = false;
    bool visible = true;
    std::vector<VisualId> children;
    double scale = 1.0;       // 2 for the flakes layer
    uint64_t generation = 0;  // counts the times the surface was made or drawn
    uint64_t made_at = 0;     // the generation at which the current surface was made
    // Where the last draw put pixels (boxes that may overlap); empty for a new surface.
    std::vector<PixelBox> ink;
  };

  // `bitmaps` are the sprites canvases draw from; `sprite_batch` false emulates a device
  // without ID2D1DeviceContext3.
  explicit SoftCompositor(const CairoBitmapStore* bitmaps, bool sprite_batch = true);
  SoftCompositor(const SoftCompositor&) = delete;
  SoftCompositor& operator=(const SoftCompositor&) = delete;
  ~SoftCompositor() override;

  VisualId caps_visual() const override { return kCaps; }
  VisualId dock_visual() const override { return kDock; }
  VisualId objects_visual() const override { return kObjects; }
  VisualId flakes_visual() const override { return kFlakes; }

  Result<VisualId> create_visual() override;
  void release_visual(VisualId visual) override;
  Result<void> create_surface(VisualId visual, uint32_t width, uint32_t height) override;
  Result<DrawTarget> begin_draw(VisualId visual) override;
  void end_draw(VisualId visual) override;
  void set_offset(VisualId visual, int32_t x, int32_t y) override;
  void set_opacity(VisualId visual, double opacity) override;
  void set_opacity_animation(VisualId visual, const OpacityCurve& curve) override;
  void set_visible(VisualId visual, bool visible) override;
  Result<void> set_children(VisualId parent, std::span<const VisualId> children) override;

  // Animations set since the last commit start now.
  void commit(double now);
  // Blends the tree onto `target` (which already holds the backdrop) as seen at `now`.
  void compose(cairo_t* target, double now) const;

  const Visual* visual(VisualId id) const;
  size_t visual_count() const { return visuals_.size(); }

 private:
  static constexpr VisualId kCaps = 1, kDock = 2, kObjects = 3, kFlakes = 4;
  static void clear_ink(Visual& v);
  void compose_visual(cairo_t* target, VisualId id, double x, double y, double opacity,
                      double now) const;

  const CairoBitmapStore* bitmaps_;
  bool sprite_batch_;
  std::unordered_map<VisualId, Visual> visuals_;
  VisualId next_id_ = 16;
  cairo_t* drawing_ = nullptr;
  VisualId drawing_visual_ = kNoVisual;
  std::unique_ptr<CairoCanvas> canvas_;
};

}  // namespace glim
