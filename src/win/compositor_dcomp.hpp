// The composition port on DirectComposition: one overlay's visual tree (root with the caps,
// dock, objects and flakes children), per-window visuals, composition surfaces that Direct2D
// draws into, offsets, opacity, visibility and the compositor-driven twinkle animations.
#pragma once

#include <memory>
#include <unordered_map>

#include "render/compositor.hpp"
#include "win/gfx.hpp"

namespace glim::win {

class DCompCompositor final : public Compositor {
 public:
  // Builds the tree for `hwnd` (a topmost target, four children, the flakes visual scaled by
  // 2 with linear filtering). Fails when the system refuses a target for the window.
  static Result<std::unique_ptr<DCompCompositor>> create(Gfx& gfx, HWND hwnd);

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

 private:
  static constexpr VisualId kCaps = 1, kDock = 2, kObjects = 3, kFlakes = 4;
  struct Visual {
    Com<IDCompositionVisual3> visual;
    Com<IDCompositionSurface> surface;
    uint32_t width = 0;
    uint32_t height = 0;
    VisualId parent = kNoVisual;
  };
  explicit DCompCompositor(Gfx& gfx) : gfx_(gfx) {}
  Visual* find(VisualId id);
  HRESULT new_visual(Com<IDCompositionVisual3>& out);

  Gfx& gfx_;
  Com<IDCompositionTarget> target_;
  Com<IDCompositionVisual3> root_;
  std::unordered_map<VisualId, Visual> visuals_;
  VisualId next_id_ = 16;
  // The draw in progress.
  VisualId drawing_ = kNoVisual;
  Com<ID2D1DeviceContext> drawing_context_;
  std::unique_ptr<D2DCanvas> canvas_;
};

}  // namespace glim::win
