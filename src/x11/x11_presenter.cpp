#include "x11/x11_presenter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glim::x11 {

namespace {

// How far past a changed pixel a layer drawn at `scale` shows it: bilinear filtering samples
// each screen pixel from the two nearest layer pixels per axis, which reach half a layer
// pixel (scale / 2 screen pixels) further out.
int filter_margin(double scale) {
  return scale == 1.0 ? 0 : static_cast<int>(std::ceil(scale / 2.0));
}

constexpr int kDamageBand = 24;
constexpr int kDamageGap = 48;

struct Span {
  int first = 0, end = 0;  // first changed pixel, one past the last
};

}  // namespace

void Damage::reset(int width, int height) {
  width_ = width;
  height_ = height;
  boxes_.clear();
}

void Damage::add(double x, double y, double w, double h) {
  if (!(w > 0.0 && h > 0.0)) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(y)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(x + w)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(y + h)));
  if (x0 < x1 && y0 < y1) boxes_.push_back({x0, y0, x1 - x0, y1 - y0});
}

std::vector<XRectangle> Damage::rectangles() const {
  // Every rectangle costs the X server and the compositing manager a request and a step in
  // each region operation, so flakes are gathered into few: the boxes are cut into bands of
  // kDamageBand rows, pieces of a band closer than kDamageGap pixels merge, and all rectangles of a
  // band share its rows (so the server's banded regions need not split them again).
  struct Piece {
    int x0, x1;
  };
  const int bands = (height_ + kDamageBand - 1) / kDamageBand;
  std::vector<std::vector<Piece>> pieces(static_cast<size_t>(bands));
  std::vector<std::pair<int, int>> rows(static_cast<size_t>(bands), {height_, 0});
  for (const cairo_rectangle_int_t& b : boxes_) {
    const int y1 = b.y + b.height;
    for (int band = b.y / kDamageBand; band * kDamageBand < y1; ++band) {
      pieces[static_cast<size_t>(band)].push_back({b.x, b.x + b.width});
      auto& r = rows[static_cast<size_t>(band)];
      r.first = std::min(r.first, std::max(b.y, band * kDamageBand));
      r.second = std::max(r.second, std::min(y1, (band + 1) * kDamageBand));
    }
  }
  std::vector<XRectangle> out;
  for (size_t band = 0; band < pieces.size(); ++band) {
    auto& list = pieces[band];
    if (list.empty()) continue;
    std::sort(list.begin(), list.end(), [](const Piece& a, const Piece& b) { return a.x0 < b.x0; });
    const auto [top, bottom] = rows[band];
    Piece run = list.front();
    auto emit = [&] {
      out.push_back(XRectangle{static_cast<short>(run.x0), static_cast<short>(top),
                               static_cast<unsigned short>(run.x1 - run.x0),
                               static_cast<unsigned short>(bottom - top)});
    };
    for (const Piece& p : list) {
      if (p.x0 <= run.x1 + kDamageGap) {
        run.x1 = std::max(run.x1, p.x1);
      } else {
        emit();
        run = p;
      }
    }
    emit();
  }
  return out;
}

Presenter::Presenter(Display* display, Visual* visual, Drawable window, int width, int height)
    : d_(display), visual_(visual), window_(window), width_(width), height_(height) {
  back_ =
      XCreatePixmap(d_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
  gc_ = XCreateGC(d_, back_, 0, nullptr);
  int event_base = 0, error_base = 0;
  if (XRenderQueryExtension(d_, &event_base, &error_base)) {
    format_ = XRenderFindStandardFormat(d_, PictStandardARGB32);
  }
  if (format_) back_picture_ = XRenderCreatePicture(d_, back_, format_, 0, nullptr);
  damage_.reset(width, height);
}

Presenter::~Presenter() {
  for (auto& [id, layer] : layers_) release(layer);
  if (back_picture_) XRenderFreePicture(d_, back_picture_);
  if (gc_) XFreeGC(d_, gc_);
  if (back_ != kNone) XFreePixmap(d_, back_);
}

void Presenter::release(Layer& layer) {
  if (layer.picture) XRenderFreePicture(d_, layer.picture);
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
  const int margin = filter_margin(item.scale);
  damage_.add(item.x - margin, item.y - margin, item.width * item.scale + 2 * margin,
              item.height * item.scale + 2 * margin);
}

void Presenter::sync_layer(const SoftCompositor::Visual& v, const Item& item, Layer& layer) {
  const int w = item.width, h = item.height;
  const int stride = cairo_image_surface_get_stride(v.surface);
  const uint8_t* pixels = cairo_image_surface_get_data(v.surface);
  const bool fresh =
      layer.pixmap == kNone || layer.made_at != v.made_at || layer.width != w || layer.height != h;
  if (!fresh && layer.generation == v.generation) return;
  if (fresh) {
    release(layer);
    layer.made_at = v.made_at;
    layer.width = w;
    layer.height = h;
    layer.pixmap = XCreatePixmap(d_, back_, static_cast<unsigned>(w), static_cast<unsigned>(h), 32);
    layer.picture = XRenderCreatePicture(d_, layer.pixmap, format_, 0, nullptr);
    layer.shadow.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  }
  layer.generation = v.generation;
  if (layer.scale != item.scale) {
    // Render transforms map the window's pixels to the layer's.
    layer.scale = item.scale;
    const XFixed unit = XDoubleToFixed(1.0), inverse = XDoubleToFixed(1.0 / item.scale);
    XTransform t{{{inverse, 0, 0}, {0, inverse, 0}, {0, 0, unit}}};
    XRenderSetPictureTransform(d_, layer.picture, &t);
    XRenderSetPictureFilter(d_, layer.picture, item.scale == 1.0 ? FilterNearest : FilterBilinear,
                            nullptr, 0);
  }

  // Pixels can only have changed where the uploaded content had ink or the new content has.
  std::vector<cairo_rectangle_int_t> boxes;
  auto candidate = [&](const PixelBox& b) {
    const int x0 = std::max(b.x0, 0), y0 = std::max(b.y0, 0);
    const int x1 = std::min(b.x1, w), y1 = std::min(b.y1, h);
    if (x0 < x1 && y0 < y1) boxes.push_back({x0, y0, x1 - x0, y1 - y0});
  };
  if (fresh) {
    // A new pixmap holds garbage: every pixel goes up once.
    candidate(PixelBox{0, 0, w, h});
  } else {
    for (const PixelBox& b : layer.ink) candidate(b);
    for (const PixelBox& b : v.ink) candidate(b);
  }
  layer.ink = v.ink;
  if (boxes.empty()) return;

  XImage* image = XCreateImage(d_, visual_, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint8_t*>(pixels)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, stride);
  if (!image) return;
  const int margin = filter_margin(item.scale);
  auto at = [stride](int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4;
  };
  auto same = [&](int x, int y) {
    return std::memcmp(pixels + at(x, y), layer.shadow.data() + at(x, y), 4) == 0;
  };
  cairo_region_t* region =
      cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
  const int n = cairo_region_num_rectangles(region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // The smallest box around the pixels that differ from what the server holds.
    Span rows{r.y + r.height, r.y}, cols{r.x + r.width, r.x};
    for (int y = r.y; y < r.y + r.height; ++y) {
      if (!fresh && std::memcmp(pixels + at(r.x, y), layer.shadow.data() + at(r.x, y),
                                static_cast<size_t>(r.width) * 4) == 0) {
        continue;
      }
      rows.first = std::min(rows.first, y);
      rows.end = y + 1;
      int left = r.x, right = r.x + r.width;
      if (!fresh) {
        while (same(left, y)) ++left;
        while (same(right - 1, y)) --right;
      }
      cols.first = std::min(cols.first, left);
      cols.end = std::max(cols.end, right);
    }
    if (rows.first >= rows.end) continue;
    const int cw = cols.end - cols.first;
    for (int y = rows.first; y < rows.end; ++y) {
      std::memcpy(layer.shadow.data() + at(cols.first, y), pixels + at(cols.first, y),
                  static_cast<size_t>(cw) * 4);
    }
    XPutImage(d_, layer.pixmap, gc_, image, cols.first, rows.first, cols.first, rows.first,
              static_cast<unsigned>(cw), static_cast<unsigned>(rows.end - rows.first));
    damage_.add(item.x + cols.first * item.scale - margin,
                item.y + rows.first * item.scale - margin, cw * item.scale + 2 * margin,
                (rows.end - rows.first) * item.scale + 2 * margin);
  }
  cairo_region_destroy(region);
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
  for (const XRectangle& r : rects) last_damaged_ += static_cast<uint64_t>(r.width) * r.height;
  compose(rects);
  // One copy per rectangle: the X server reports a clipped copy's damage as the clip's
  // bounding box, which would make the compositing manager repaint the whole screen.
  for (const XRectangle& r : rects) {
    XCopyArea(d_, back_, window_, gc_, r.x, r.y, r.width, r.height, r.x, r.y);
  }
}

void Presenter::compose(const std::vector<XRectangle>& rects) {
  // Every request below touches only the damaged region.
  XRenderSetPictureClipRectangles(d_, back_picture_, 0, 0, rects.data(),
                                  static_cast<int>(rects.size()));
  const XRenderColor transparent{0, 0, 0, 0};
  XRenderFillRectangle(d_, PictOpSrc, back_picture_, &transparent, 0, 0,
                       static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  for (const Item& item : last_items_) {
    const Layer& layer = layers_[item.id];
    if (!layer.picture) continue;
    Picture mask = 0;
    if (item.alpha < 1.0) {
      const auto a = static_cast<unsigned short>(std::lround(item.alpha * 0xffff));
      const XRenderColor alpha{0, 0, 0, a};
      mask = XRenderCreateSolidFill(d_, &alpha);
    }
    XRenderComposite(d_, PictOpOver, layer.picture, mask, back_picture_, 0, 0, 0, 0,
                     static_cast<int>(item.x), static_cast<int>(item.y),
                     static_cast<unsigned>(std::ceil(item.width * item.scale)),
                     static_cast<unsigned>(std::ceil(item.height * item.scale)));
    if (mask) XRenderFreePicture(d_, mask);
  }
}

}  // namespace glim::x11
