// The composition port without DirectComposition: each visual keeps its pixels in a Direct2D
// bitmap, and presenting composes the overlay's tree (offsets, opacity, visibility, the
// flakes layer's 2x scale with linear filtering, the twinkle curves at the present time) on
// the same device into a frame the size of the monitor and hands it to the window with
// UpdateLayeredWindowIndirect and per-pixel alpha. Only the box where the picture changed
// since the last frame is composed, read back and named as the update's dirty rectangle; a
// frame where nothing changed costs nothing. The window's memory DC always holds the whole
// picture, as the update requires. Used where a composition target cannot be had.
//
// Implements: Compositor (LayeredCompositor), its tree kept by render/visual_tree.hpp. Not
// implemented: atlases. Falls back: it is the fallback presenter.
#pragma once

#include <memory>
#include <vector>

#include "render/compositor.hpp"
#include "render/visual_tree.hpp"
#include "win/clock_qpc.hpp"
#include "win/gfx.hpp"

namespace glim::win {

class LayeredCompositor final : public Compositor {
 public:
  // `hwnd` may be null: the frame is then only composed (tests read it with `frame_pixels`).
  LayeredCompositor(Gfx& gfx, HWND hwnd, int32_t left, int32_t top, uint32_t width,
                    uint32_t height);
  LayeredCompositor(const LayeredCompositor&) = delete;
  LayeredCompositor& operator=(const LayeredCompositor&) = delete;
  ~LayeredCompositor() override;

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

  // Animations set since the last commit start at `now`; where the picture changed, the tree
  // is composed as seen at `now` and sent to the window.
  HRESULT commit(double now);
  // Composes and reads back where the picture changed, without showing it.
  HRESULT compose(double now);
  // What the last commit spent presenting, for the frame benchmark.
  struct PresentCost {
    double compose = 0.0;    // seconds drawing the tree into the frame
    double read_back = 0.0;  // copying the frame into memory
    double send = 0.0;       // handing it to the window
    int64_t pixels = 0;      // read back (the dirty box)
  };
  const PresentCost& last_cost() const { return cost_; }
  // The composed frame: premultiplied BGRA, top-down, width * 4 bytes per row (empty before
  // the first compose).
  std::span<const uint8_t> frame_pixels() const;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // The allocated size of a visual's surface (0 x 0 without one).
  std::pair<uint32_t, uint32_t> surface_size(VisualId visual) const;

 private:
  using Tree = VisualTree<Com<ID2D1Bitmap1>>;
  using Visual = Tree::Visual;
  HRESULT ensure_frame();
  HRESULT ensure_image();
  HRESULT read_back(const ScreenBox& box);
  HRESULT show();

  Gfx& gfx_;
  HWND hwnd_;
  int32_t left_, top_;
  uint32_t width_, height_;
  Tree tree_;
  QpcClock clock_;
  PresentCost cost_;
  bool compose_all_ = true;  // the frame texture is new or may hold a failed frame
  ScreenBox unsent_;         // composed but not yet in the window
  bool sent_ = false;        // the window has had its whole picture once
  VisualId drawing_ = kNoVisual;
  std::unique_ptr<D2DCanvas> canvas_;
  // The composed frame: a Direct3D texture Direct2D draws into, and a staging copy to read.
  Com<ID3D11Texture2D> frame_texture_;
  Com<ID3D11Texture2D> staging_;
  Com<ID2D1Bitmap1> frame_;
  ID3D11Device* frame_device_ = nullptr;
  // The window's picture, as a DIB section selected into a memory DC.
  HDC memory_dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  void* dib_bits_ = nullptr;
};

}  // namespace glim::win
