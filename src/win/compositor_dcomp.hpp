// The composition port on DirectComposition: one overlay's visual tree (root with the caps,
// dock, objects and flakes children), per-window visuals, composition surfaces that Direct2D
// draws into, offsets, opacity, visibility and the compositor-driven twinkle animations.
// It does not recover from failures itself: the first failing composition call is kept for the
// overlay host, which rebuilds once and then falls back to layered windows (presenter_guard).
//
// Implements: Compositor (CompositionCompositor, DCompCompositor). Not implemented: nothing.
// Falls back: not here; the overlay host moves to LayeredCompositor (see below).
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "render/compositor.hpp"
#include "win/gfx.hpp"

namespace glim::win {

// A composition call that failed, named as the system call it stands for.
struct CompositionFailure {
  const char* call = "";
  HRESULT hr = S_OK;
};

// One overlay's compositor on a composition device, and the first of its calls that failed
// since the host last asked (failures inside the port's void calls are not lost that way).
class CompositionCompositor : public Compositor {
 public:
  virtual std::optional<CompositionFailure> take_failure() = 0;
};

// The composition device the overlays share: trees for windows, and one commit for all of
// them. DirectComposition in the program; tests put a double here.
class CompositionDevice {
 public:
  virtual ~CompositionDevice() = default;
  // A tree for a window made with OverlayStyle::Composition.
  virtual Result<std::unique_ptr<CompositionCompositor>> create(HWND hwnd) = 0;
  // Commits every tree at once ("Commit").
  virtual HRESULT commit() = 0;
};
// Makes the device for a new graphics set; null when the set has no composition.
using MakeCompositionDevice = std::unique_ptr<CompositionDevice> (*)(Gfx& gfx);
std::unique_ptr<CompositionDevice> make_dcomp_device(Gfx& gfx);

class DCompCompositor final : public CompositionCompositor {
 public:
  // Builds the tree for `hwnd` (a topmost target, four children, the flakes visual scaled by
  // 2 with linear filtering). Fails when the system refuses a target for the window.
  static Result<std::unique_ptr<DCompCompositor>> create(Gfx& gfx, HWND hwnd);
  std::optional<CompositionFailure> take_failure() override { return std::exchange(failure_, {}); }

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
  // Keeps the first failure; returns `hr`.
  HRESULT check(const char* call, HRESULT hr);

  Gfx& gfx_;
  Com<IDCompositionTarget> target_;
  Com<IDCompositionVisual3> root_;
  std::unordered_map<VisualId, Visual> visuals_;
  VisualId next_id_ = 16;
  // The draw in progress.
  VisualId drawing_ = kNoVisual;
  Com<ID2D1DeviceContext> drawing_context_;
  std::unique_ptr<D2DCanvas> canvas_;
  std::optional<CompositionFailure> failure_;
};

}  // namespace glim::win
