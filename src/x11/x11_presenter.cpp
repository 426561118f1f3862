#include "x11/x11_presenter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glim::x11 {

void TileDamage::reset(int width, int height) {
  width_ = width;
  height_ = height;
  cols_ = (width + kTile - 1) / kTile;
  rows_ = (height + kTile - 1) / kTile;
  tiles_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(rows_), 0);
  count_ = 0;
}

void TileDamage::add(double x, double y, double w, double h) {
  if (!(w > 0.0 && h > 0.0)) return;
  const int c0 = std::max(0, static_cast<int>(std::floor(x / kTile)));
  const int r0 = std::max(0, static_cast<int>(std::floor(y / kTile)));
  const int c1 = std::min(cols_, static_cast<int>(std::ceil((x + w) / kTile)));
  const int r1 = std::min(rows_, static_cast<int>(std::ceil((y + h) / kTile)));
  for (int r = r0; r < r1; ++r) {
    for (int c = c0; c < c1; ++c) {
      uint8_t& t =
          tiles_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
      count_ += t == 0;
      t = 1;
    }
  }
}

void TileDamage::add_all() { add(0, 0, width_, height_); }

std::vector<XRectangle> TileDamage::rectangles() const {
  std::vector<XRectangle> out;
  for (int r = 0; r < rows_; ++r) {
    int c = 0;
    while (c < cols_) {
      if (!tiles_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)]) {
        ++c;
        continue;
      }
      const int start = c;
      while (c < cols_ &&
             tiles_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)]) {
        ++c;
      }
      const int x = start * kTile, y = r * kTile;
      out.push_back(XRectangle{static_cast<short>(x), static_cast<short>(y),
                               static_cast<unsigned short>(std::min(c * kTile, width_) - x),
                               static_cast<unsigned short>(std::min(y + kTile, height_) - y)});
    }
  }
  return out;
}

Presenter::Presenter(Display* display, Visual* visual, Drawable window, int width, int height)
    : d_(display), visual_(visual), window_(window), width_(width), height_(height) {
  back_ =
      XCreatePixmap(d_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
  gc_ = XCreateGC(d_, back_, 0, nullptr);
  back_surface_ = cairo_xlib_surface_create(d_, back_, visual_, width, height);
  if (cairo_surface_status(back_surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(back_surface_);
    back_surface_ = nullptr;
  }
  damage_.reset(width, height);
}

Presenter::~Presenter() {
  for (auto& [id, layer] : layers_) release(layer);
  if (back_surface_) cairo_surface_destroy(back_surface_);
  if (gc_) XFreeGC(d_, gc_);
  if (back_ != kNone) XFreePixmap(d_, back_);
}

void Presenter::release(Layer& layer) {
  if (layer.server) cairo_surface_destroy(layer.server);
  if (layer.pixmap != kNone) XFreePixmap(d_, layer.pixmap);
  layer = Layer{};
}

void Presenter::collect(const SoftCompositor& tree, VisualId id, double x, double y, double opacity,
                        double now, std::vector<Item>& out) const {
  const SoftCompositor::Visual* v = tree.visual(id);
  if (!v || !v->visible) return;
  const double own = v->animation ? v->animation->value_at(now - v->animation_start) : v->opacity;
  const double alpha = opacity * std::clamp(own, 0.0, 1.0);
  const double vx = x + v->offset_x, vy = y + v->offset_y;
  if (v->surface && alpha > 0.0) {
    out.push_back(
        Item{id, vx, vy, v->scale, alpha, static_cast<int>(v->width), static_cast<int>(v->height)});
  }
  for (VisualId child : v->children) collect(tree, child, vx, vy, alpha, now, out);
}

void Presenter::add_item(const Item& item) {
  // A scaled layer is filtered bilinearly, so a changed pixel reaches one pixel further.
  const double margin = item.scale == 1.0 ? 0.0 : item.scale;
  damage_.add(item.x - margin, item.y - margin, item.width * item.scale + 2 * margin,
              item.height * item.scale + 2 * margin);
}

void Presenter::sync_layer(const SoftCompositor::Visual& v, const Item& item, Layer& layer) {
  const int w = item.width, h = item.height;
  const int stride = cairo_image_surface_get_stride(v.surface);
  const uint8_t* pixels = cairo_image_surface_get_data(v.surface);
  const bool fresh = layer.image != v.surface || layer.width != w || layer.height != h;
  if (!fresh && layer.generation == v.generation) return;
  if (fresh) {
    release(layer);
    layer.image = v.surface;
    layer.width = w;
    layer.height = h;
    layer.pixmap = XCreatePixmap(d_, back_, static_cast<unsigned>(w), static_cast<unsigned>(h), 32);
    layer.server = cairo_xlib_surface_create(d_, layer.pixmap, visual_, w, h);
    layer.shadow.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  }
  layer.generation = v.generation;
  XImage* image = XCreateImage(d_, visual_, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint8_t*>(pixels)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, stride);
  if (!image) return;
  const double margin = item.scale == 1.0 ? 0.0 : item.scale;
  // Tiles of the same size on the screen, whatever the layer's scale.
  const int kTile = std::max(2, static_cast<int>(TileDamage::kTile / item.scale));
  auto tile_changed = [&](int tx, int ty, int tw, int th) {
    for (int row = ty; row < ty + th; ++row) {
      const size_t at =
          static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(tx) * 4;
      if (std::memcmp(pixels + at, layer.shadow.data() + at, static_cast<size_t>(tw) * 4) != 0) {
        return true;
      }
    }
    return false;
  };
  // Runs of changed tiles along each tile row go up in one request each.
  for (int ty = 0; ty < h; ty += kTile) {
    const int th = std::min(kTile, h - ty);
    int tx = 0;
    while (tx < w) {
      if (!fresh && !tile_changed(tx, ty, std::min(kTile, w - tx), th)) {
        tx += kTile;
        continue;
      }
      const int start = tx;
      tx += kTile;
      while (tx < w && (fresh || tile_changed(tx, ty, std::min(kTile, w - tx), th))) tx += kTile;
      const int run = std::min(tx, w) - start;
      for (int row = ty; row < ty + th; ++row) {
        const size_t at =
            static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(start) * 4;
        std::memcpy(layer.shadow.data() + at, pixels + at, static_cast<size_t>(run) * 4);
      }
      XPutImage(d_, layer.pixmap, gc_, image, start, ty, start, ty, static_cast<unsigned>(run),
                static_cast<unsigned>(th));
      damage_.add(item.x + start * item.scale - margin, item.y + ty * item.scale - margin,
                  run * item.scale + 2 * margin, th * item.scale + 2 * margin);
    }
  }
  image->data = nullptr;  // the pixels belong to cairo
  XDestroyImage(image);
}

void Presenter::present(const SoftCompositor& tree, double now, bool everything) {
  if (!ok()) return;
  std::vector<Item> items;
  for (VisualId root :
       {tree.caps_visual(), tree.dock_visual(), tree.objects_visual(), tree.flakes_visual()}) {
    collect(tree, root, 0, 0, 1.0, now, items);
  }
  damage_.reset(width_, height_);
  if (everything) damage_.add_all();

  XSetClipMask(d_, gc_, kNone);
  for (const Item& item : items) sync_layer(*tree.visual(item.id), item, layers_[item.id]);
  // A layer that moved, faded, appeared or went away damages where it was and where it is.
  for (const Item& item : items) {
    auto old = std::find_if(last_items_.begin(), last_items_.end(),
                            [&](const Item& o) { return o.id == item.id; });
    if (old == last_items_.end()) {
      add_item(item);
    } else if (old->x != item.x || old->y != item.y || old->scale != item.scale ||
               old->alpha != item.alpha || old->width != item.width || old->height != item.height) {
      add_item(*old);
      add_item(item);
    }
  }
  for (const Item& old : last_items_) {
    if (std::none_of(items.begin(), items.end(), [&](const Item& i) { return i.id == old.id; })) {
      add_item(old);
    }
  }
  for (auto it = layers_.begin(); it != layers_.end();) {
    const bool live = tree.visual(it->first) != nullptr;
    if (!live) release(it->second);
    it = live ? std::next(it) : layers_.erase(it);
  }
  last_items_ = std::move(items);
  last_damaged_ = 0;
  if (damage_.empty()) return;

  const std::vector<XRectangle> rects = damage_.rectangles();
  cairo_t* cr = cairo_create(back_surface_);
  for (const XRectangle& r : rects) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    last_damaged_ += static_cast<uint64_t>(r.width) * r.height;
  }
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const Item& item : last_items_) {
    const Layer& layer = layers_[item.id];
    if (!layer.server) continue;
    cairo_save(cr);
    cairo_translate(cr, item.x, item.y);
    cairo_scale(cr, item.scale, item.scale);
    cairo_set_source_surface(cr, layer.server, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             item.scale == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, item.alpha);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(back_surface_);
  // One clipped server-side copy: a compositing manager never sees a half-drawn frame, and
  // it repaints only what changed.
  XSetClipRectangles(d_, gc_, 0, 0, const_cast<XRectangle*>(rects.data()),
                     static_cast<int>(rects.size()), Unsorted);
  XCopyArea(d_, back_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
            static_cast<unsigned>(height_), 0, 0);
  XSetClipMask(d_, gc_, kNone);
}

}  // namespace glim::x11
