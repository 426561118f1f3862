// Presents one overlay's visual tree into its X window, doing work in proportion to what
// changed: each layer has a server-side copy that receives only the small tiles whose
// pixels changed since the last upload; the window is recomposed (through XRender) and copied
// only inside the damaged region, so the X server and the compositing manager repaint the
// few places where flakes moved, not the whole screen, every frame.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sim/compositor_soft.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

// Which tiles of a surface are damaged, and the rectangles that cover them.
class TileDamage {
 public:
  // Small enough that sparse flakes damage little more than their own pixels.
  static constexpr int kTile = 8;
  void reset(int width, int height);
  void add(double x, double y, double w, double h);  // clipped to the surface
  void add_all();
  bool empty() const { return count_ == 0; }
  // Runs of damaged tiles per tile row, as rectangles (the last ones clipped to the size).
  std::vector<XRectangle> rectangles() const;

 private:
  int width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
  std::vector<uint8_t> tiles_;
  size_t count_ = 0;
};

class Presenter {
 public:
  Presenter(Display* display, Visual* visual, Drawable window, int width, int height);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return back_surface_ != nullptr; }
  // Brings the window up to date with the tree as seen at `now`; `everything` repaints it all
  // (the window was just mapped).
  void present(const SoftCompositor& tree, double now, bool everything);
  // What the last present repainted, in pixels (for the frame statistics and tests).
  uint64_t last_damaged_pixels() const { return last_damaged_; }

 private:
  struct Layer {
    cairo_surface_t* image = nullptr;  // the client surface this copy mirrors
    uint64_t generation = 0;
    int width = 0, height = 0;
    Pixmap pixmap = kNone;
    cairo_surface_t* server = nullptr;  // the copy, as a cairo source
    std::vector<uint8_t> shadow;        // the pixels the server holds
  };
  struct Item {
    VisualId id = kNoVisual;
    double x = 0, y = 0, scale = 1, alpha = 1;
    int width = 0, height = 0;
  };
  void collect(const SoftCompositor& tree, VisualId id, double x, double y, double opacity,
               double now, std::vector<Item>& out) const;
  // Uploads the changed tiles of one layer and adds where they show to the damage.
  void sync_layer(const SoftCompositor::Visual& v, const Item& item, Layer& layer);
  void add_item(const Item& item);
  void release(Layer& layer);

  Display* d_;
  Visual* visual_;
  Drawable window_;
  int width_, height_;
  Pixmap back_ = kNone;
  cairo_surface_t* back_surface_ = nullptr;
  GC gc_ = nullptr;
  std::unordered_map<VisualId, Layer> layers_;
  std::vector<Item> last_items_;
  TileDamage damage_;
  uint64_t last_damaged_ = 0;
};

}  // namespace glim::x11
