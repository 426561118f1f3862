// Presents one overlay's visual tree into its X window, doing work in proportion to what
// changed: each layer has a server-side copy that receives only the pixels that changed since
// the last upload, found inside the boxes where the canvas drew before and draws now (so
// sparse flakes cost about their own area, never a scan of the whole layer); the window is
// recomposed through XRender, with the damaged region as the clip of every request, and copied
// only inside that region, so the X server and the compositing manager repaint the few places
// where flakes moved, not the whole screen.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sim/compositor_soft.hpp"
#include "x11/xlib.hpp"

namespace glim::x11 {

// The area of a surface to repaint: boxes that may overlap, given out as rectangles that do not.
class Damage {
 public:
  void reset(int width, int height);
  void add(double x, double y, double w, double h);  // rounded out to whole pixels, clipped
  void add_all() { add(0, 0, width_, height_); }
  bool empty() const { return boxes_.empty(); }
  std::vector<XRectangle> rectangles() const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<cairo_rectangle_int_t> boxes_;
};

class Presenter {
 public:
  // `window` is the overlay's window (or any 32-bit drawable of the size).
  Presenter(Display* display, Visual* visual, Drawable window, int width, int height);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return back_picture_ != 0; }
  // Brings the window up to date with the tree as seen at `now`; `everything` repaints it all
  // (the window was just mapped).
  void present(const SoftCompositor& tree, double now, bool everything);
  // What the last present repainted, in pixels (for the frame statistics and tests).
  uint64_t last_damaged_pixels() const { return last_damaged_; }

 private:
  struct Layer {
    uint64_t made_at = 0;  // which surface of the visual this copy mirrors
    uint64_t generation = 0;
    int width = 0, height = 0;
    double scale = 1.0;  // as the picture's transform draws it
    Pixmap pixmap = kNone;
    Picture picture = 0;          // the copy, as a Render source
    std::vector<uint8_t> shadow;  // the pixels the server holds
    std::vector<PixelBox> ink;    // where they are not transparent
  };
  struct Item {
    VisualId id = kNoVisual;
    double x = 0, y = 0, scale = 1, alpha = 1;
    int width = 0, height = 0;
  };
  void collect(const SoftCompositor& tree, VisualId id, double x, double y, double opacity,
               double now, std::vector<Item>& out) const;
  // Uploads the changed pixels of one layer and adds where they show to the damage.
  void sync_layer(const SoftCompositor::Visual& v, const Item& item, Layer& layer);
  void add_item(const Item& item);
  void release(Layer& layer);
  void compose(const std::vector<XRectangle>& rects);

  Display* d_;
  Visual* visual_;
  Drawable window_;
  int width_, height_;
  Pixmap back_ = kNone;
  Picture back_picture_ = 0;
  XRenderPictFormat* format_ = nullptr;
  GC gc_ = nullptr;
  std::unordered_map<VisualId, Layer> layers_;
  std::vector<Item> last_items_;
  Damage damage_;
  uint64_t last_damaged_ = 0;
};

}  // namespace glim::x11
