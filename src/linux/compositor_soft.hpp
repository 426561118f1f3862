// A software compositor for the Linux host and tests: keeps the overlay's visual tree
// with Cairo image surfaces and blends it over a backdrop, honouring offsets, opacity,
// visibility, the compositor-driven opacity animations and the flakes layer's 2x scale.
// Atlas offsets are always 0 (each surface is its own image).
//
// Implements: Compositor (SoftCompositor), its tree kept by render/visual_tree.hpp. Not
// implemented: atlases. Falls back: none (software only).
#pragma once

#include <cairo.h>

#include <memory>
#include <utility>
#include <vector>

#include "linux/canvas_cairo.hpp"
#include "render/compositor.hpp"
#include "render/visual_tree.hpp"

namespace glim {

// An owned Cairo image surface; reads as the plain pointer.
class CairoImage {
 public:
  CairoImage() = default;
  explicit CairoImage(cairo_surface_t* s) : s_(s) {}
  CairoImage(CairoImage&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  CairoImage& operator=(CairoImage&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  ~CairoImage() { reset(); }
  operator cairo_surface_t*() const { return s_; }

 private:
  void reset() {
    if (s_) cairo_surface_destroy(std::exchange(s_, nullptr));
  }
  cairo_surface_t* s_ = nullptr;
};

struct CairoInk {
  // Where the last draw put pixels (boxes that may overlap); empty for a new surface.
  std::vector<PixelBox> ink;
};

class SoftCompositor final : public Compositor {
 public:
  using Tree = VisualTree<CairoImage, CairoInk>;
  using Visual = Tree::Visual;

  // `bitmaps` are the sprites canvases draw from; `sprite_batch` false emulates a device
  // without ID2D1DeviceContext3.
  explicit SoftCompositor(const CairoBitmapStore* bitmaps, bool sprite_batch = true);
  SoftCompositor(const SoftCompositor&) = delete;
  SoftCompositor& operator=(const SoftCompositor&) = delete;
  ~SoftCompositor() override;

  VisualId caps_visual() const override { return Tree::kCaps; }
  VisualId dock_visual() const override { return Tree::kDock; }
  VisualId objects_visual() const override { return Tree::kObjects; }
  VisualId flakes_visual() const override { return Tree::kFlakes; }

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

  const Visual* visual(VisualId id) const { return tree_.find(id); }
  size_t visual_count() const { return tree_.size(); }

 private:
  static void clear_ink(Visual& v);

  const CairoBitmapStore* bitmaps_;
  bool sprite_batch_;
  Tree tree_;
  cairo_t* drawing_ = nullptr;
  VisualId drawing_visual_ = kNoVisual;
  std::unique_ptr<CairoCanvas> canvas_;
};

}  // namespace glim
