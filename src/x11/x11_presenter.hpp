// Presents one overlay's visual tree into its X window, doing work in proportion to what
// changed: the pixels that changed since the last frame are found inside the boxes where the
// canvas drew before and draws now (so sparse flakes cost about their own area, never a scan
// of the whole layer); the window is recomposed on the client, inside the damaged region
// only, and each damaged rectangle goes to the window in one request, so the X server and the
// compositing manager repaint the few places where flakes moved, not the whole screen. On a
// local display the composed image is shared with the server (MIT-SHM), so a rectangle costs
// a small request instead of its pixels travelling through the socket.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "linux/compositor_soft.hpp"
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
  std::vector<XRectangle> banded() const;
  int width_ = 0, height_ = 0;
  std::vector<cairo_rectangle_int_t> boxes_;
};

// How composed rectangles reach the server.
enum class Upload {
  Auto,    // shared memory when the server can attach ours, else Socket
  Socket,  // copied through the connection (XPutImage)
};

class Presenter {
 public:
  // `window` is the overlay's window (or any 32-bit drawable of the size).
  Presenter(Display* display, Visual* visual, Drawable window, int width, int height,
            Upload upload = Upload::Auto);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  bool ok() const { return back_image_ != nullptr; }
  bool shared_memory() const { return shm_.shmid >= 0; }
  // Brings the window up to date with the tree as seen at `now`; `everything` repaints it all
  // (the window was just mapped).
  void present(const SoftCompositor& tree, double now, bool everything);
  // What the last present repainted, in pixels (for the frame statistics and tests).
  uint64_t last_damaged_pixels() const { return last_damaged_; }
  size_t last_rectangles() const { return last_rectangles_; }
  // Takes the server's word that it has read the shared image (the completion event of the
  // last frame's rectangles); false for any other event.
  bool take_event(const XEvent& e);

 private:
  struct Layer {
    uint64_t made_at = 0;  // which surface of the visual this copy mirrors
    uint64_t generation = 0;
    int width = 0, height = 0;
    bool known = false;           // shadow and ink describe the surface made at `made_at`
    std::vector<uint8_t> shadow;  // the pixels as last shown
    std::vector<PixelBox> ink;    // where they are not transparent
  };
  struct Item {
    VisualId id = kNoVisual;
    double x = 0, y = 0, scale = 1, alpha = 1;
    int width = 0, height = 0;
  };
  void collect(const SoftCompositor& tree, VisualId id, double x, double y, double opacity,
               double now, std::vector<Item>& out) const;
  // Finds the changed pixels of one layer and adds where they show to the damage.
  void sync_layer(const SoftCompositor::Visual& v, const Item& item, Layer& layer);
  void add_item(const Item& item);
  void release(Layer& layer);
  void compose(const SoftCompositor& tree, const std::vector<XRectangle>& rects);
  bool share_back_image();
  void wait_until_read();
  bool is_completion(const XEvent& e) const;

  Display* d_;
  Visual* visual_;
  Drawable window_;
  int width_, height_;
  pixman_image_t* back_pixels_ = nullptr;  // the composed window, on the client
  XImage* back_image_ = nullptr;           // the same pixels, for XPutImage or XShmPutImage
  XShmSegmentInfo shm_{};            // shmid -1 when the image is not shared
  int completion_type_ = -1;
  bool server_reading_ = false;  // the server may still read the shared image
  GC gc_ = nullptr;
  std::unordered_map<VisualId, Layer> layers_;
  std::vector<Item> last_items_;
  Damage damage_;
  uint64_t last_damaged_ = 0;
  size_t last_rectangles_ = 0;
};

}  // namespace glim::x11
