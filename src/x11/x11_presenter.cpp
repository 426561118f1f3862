#include "x11/x11_presenter.hpp"

#include <pixman.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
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

constexpr int64_t kDamageSlack = 256;
constexpr int kDamageCell = 64;
constexpr int kDamageReach = 16;
constexpr size_t kDamageClusterLimit = 1500;
constexpr int kDamageBand = 24;
constexpr int kDamageGap = 48;

// Set by the error handler that is in place while the server attaches our segment.
int g_shm_opcode = -1;
bool g_attach_failed = false;
int note_attach_error(Display*, XErrorEvent* e) {
  if (e->request_code == g_shm_opcode) g_attach_failed = true;
  return 0;
}

// The server cannot attach a segment of a client on another machine, in another IPC
// namespace or with other credentials; it answers with an error, which only a round trip
// reveals.
bool attach_checked(Display* d, XShmSegmentInfo* info) {
  int event = 0, error = 0;
  if (!XQueryExtension(d, "MIT-SHM", &g_shm_opcode, &event, &error)) return false;
  XSync(d, False);
  g_attach_failed = false;
  auto* previous = XSetErrorHandler(note_attach_error);
  const bool sent = XShmAttach(d, info) != 0;
  XSync(d, False);
  XSetErrorHandler(previous);
  return sent && !g_attach_failed;
}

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
  // each region operation, and every pixel costs composing, copying and the compositing
  // manager's repaint. Boxes that overlap merge (the rectangles must not), and so do boxes
  // whose bounding box adds no more than kDamageSlack pixels to their own: a flake, where it
  // was and where it is, stays one small rectangle, and only crowded places gather.
  if (boxes_.size() > kDamageClusterLimit) return banded();
  struct Box {
    int x0, y0, x1, y1;
    int64_t area() const { return int64_t{x1 - x0} * (y1 - y0); }
  };
  // Candidates come from a grid of kDamageCell pixels: a box is listed in the cells it covers
  // and looks for partners in those within kDamageReach of it, so that hundreds of flakes do
  // not compare each with each.
  const int cols = (width_ + kDamageCell - 1) / kDamageCell;
  const int rows = (height_ + kDamageCell - 1) / kDamageCell;
  std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  const auto each_cell = [&](const Box& b, int reach, auto&& f) {
    const int cx0 = std::max(0, (b.x0 - reach) / kDamageCell);
    const int cx1 = std::min(cols - 1, (b.x1 - 1 + reach) / kDamageCell);
    const int cy0 = std::max(0, (b.y0 - reach) / kDamageCell);
    const int cy1 = std::min(rows - 1, (b.y1 - 1 + reach) / kDamageCell);
    for (int cy = cy0; cy <= cy1; ++cy) {
      for (int cx = cx0; cx <= cx1; ++cx) {
        if (f(cells[static_cast<size_t>(cy) * static_cast<size_t>(cols) + static_cast<size_t>(cx)])) {
          return;
        }
      }
    }
  };
  std::vector<Box> out;
  std::vector<bool> live;
  out.reserve(boxes_.size());
  for (const cairo_rectangle_int_t& b : boxes_) {
    Box n{b.x, b.y, b.x + b.width, b.y + b.height};
    for (;;) {
      // The grown box may now reach rectangles it did not before.
      size_t partner = out.size();
      each_cell(n, kDamageReach, [&](const std::vector<uint32_t>& ids) {
        for (uint32_t id : ids) {
          if (!live[id]) continue;
          const Box& o = out[id];
          const Box u{std::min(o.x0, n.x0), std::min(o.y0, n.y0), std::max(o.x1, n.x1),
                      std::max(o.y1, n.y1)};
          const bool overlap = o.x0 < n.x1 && n.x0 < o.x1 && o.y0 < n.y1 && n.y0 < o.y1;
          if (overlap || u.area() - o.area() - n.area() <= kDamageSlack) {
            partner = id;
            return true;
          }
        }
        return false;
      });
      if (partner == out.size()) break;
      live[partner] = false;
      const Box& o = out[partner];
      n = {std::min(o.x0, n.x0), std::min(o.y0, n.y0), std::max(o.x1, n.x1), std::max(o.y1, n.y1)};
    }
    const auto id = static_cast<uint32_t>(out.size());
    out.push_back(n);
    live.push_back(true);
    each_cell(n, 0, [&](std::vector<uint32_t>& ids) {
      ids.push_back(id);
      return false;
    });
  }
  std::vector<XRectangle> rects;
  rects.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (!live[i]) continue;
    const Box& b = out[i];
    rects.push_back(XRectangle{static_cast<short>(b.x0), static_cast<short>(b.y0),
                               static_cast<unsigned short>(b.x1 - b.x0),
                               static_cast<unsigned short>(b.y1 - b.y0)});
  }
  return rects;
}

std::vector<XRectangle> Damage::banded() const {
  // Too many boxes to compare each with each (a blizzard): the boxes are cut into bands of
  // kDamageBand rows, pieces of a band closer than kDamageGap pixels merge, and all
  // rectangles of a band share its rows.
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

Presenter::Presenter(Display* display, Visual* visual, Drawable window, int width, int height,
                     Upload upload)
    : d_(display), visual_(visual), window_(window), width_(width), height_(height) {
  shm_.shmid = -1;
  gc_ = XCreateGC(d_, window_, 0, nullptr);
  if (upload == Upload::Auto && share_back_image()) {
    damage_.reset(width, height);
    return;
  }
  back_pixels_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, 0);
  if (back_pixels_) {
    back_image_ = XCreateImage(d_, visual_, 32, ZPixmap, 0,
                               reinterpret_cast<char*>(pixman_image_get_data(back_pixels_)),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                               pixman_image_get_stride(back_pixels_));
  }
  damage_.reset(width, height);
}

Presenter::~Presenter() {
  if (back_image_) {
    back_image_->data = nullptr;  // the pixels belong to pixman or to the segment
    XDestroyImage(back_image_);
  }
  if (back_pixels_) pixman_image_unref(back_pixels_);
  if (shared_memory()) {
    // The server detaches after it has handled every request that reads the segment.
    XShmDetach(d_, &shm_);
    XFlush(d_);
    shmdt(shm_.shmaddr);
  }
  if (gc_) XFreeGC(d_, gc_);
}

bool Presenter::share_back_image() {
  if (!XShmQueryExtension(d_)) return false;
  XImage* image = XShmCreateImage(d_, visual_, 32, ZPixmap, nullptr, &shm_,
                                  static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  if (!image) return false;
  const auto drop = [&] {
    image->data = nullptr;
    XDestroyImage(image);
    shm_ = XShmSegmentInfo{};
    shm_.shmid = -1;
    return false;
  };
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height_);
  shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm_.shmid < 0) return drop();
  void* at = shmat(shm_.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    return drop();
  }
  shm_.shmaddr = image->data = static_cast<char*>(at);
  shm_.readOnly = True;
  const bool attached = attach_checked(d_, &shm_);
  // Marked for removal now, so the segment goes when both sides let go, even after a crash.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(at);
    return drop();
  }
  back_pixels_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, width_, height_,
                                          static_cast<uint32_t*>(at), image->bytes_per_line);
  if (!back_pixels_) {
    XShmDetach(d_, &shm_);
    shmdt(at);
    return drop();
  }
  back_image_ = image;
  completion_type_ = XShmGetEventBase(d_) + ShmCompletion;
  return true;
}

bool Presenter::is_completion(const XEvent& e) const {
  return server_reading_ && e.type == completion_type_ &&
         reinterpret_cast<const XShmCompletionEvent&>(e).drawable == window_;
}

bool Presenter::take_event(const XEvent& e) {
  if (!is_completion(e)) return false;
  server_reading_ = false;
  return true;
}

void Presenter::wait_until_read() {
  // The server handles the rectangles in order and reports after the last one; a frame later
  // that is almost always in the queue already.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto predicate = [](Display*, XEvent* e, XPointer self) -> int {
    return reinterpret_cast<const Presenter*>(self)->is_completion(*e) ? 1 : 0;
  };
  while (server_reading_) {
    XEvent e;
    if (XCheckIfEvent(d_, &e, predicate, reinterpret_cast<XPointer>(this))) {
      server_reading_ = false;
      break;
    }
    // A server that never answers must not freeze the program; at worst one frame tears.
    if (std::chrono::steady_clock::now() >= give_up) {
      server_reading_ = false;
      break;
    }
    pollfd fd{ConnectionNumber(d_), POLLIN, 0};
    poll(&fd, 1, 20);
  }
}

void Presenter::release(Layer& layer) { layer = Layer{}; }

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
      !layer.known || layer.made_at != v.made_at || layer.width != w || layer.height != h;
  if (!fresh && layer.generation == v.generation) return;
  if (fresh) {
    release(layer);
    layer.made_at = v.made_at;
    layer.width = w;
    layer.height = h;
    layer.known = true;
    layer.shadow.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
  }
  layer.generation = v.generation;
  // Pixels can only have changed where the uploaded content had ink or the new content has.
  std::vector<cairo_rectangle_int_t> boxes;
  auto candidate = [&](const PixelBox& b) {
    const int x0 = std::max(b.x0, 0), y0 = std::max(b.y0, 0);
    const int x1 = std::min(b.x1, w), y1 = std::min(b.y1, h);
    if (x0 < x1 && y0 < y1) boxes.push_back({x0, y0, x1 - x0, y1 - y0});
  };
  if (fresh) {
    // A new surface: all of it shows anew.
    candidate(PixelBox{0, 0, w, h});
  } else {
    for (const PixelBox& b : layer.ink) candidate(b);
    for (const PixelBox& b : v.ink) candidate(b);
  }
  layer.ink = v.ink;
  if (boxes.empty()) return;

  const int margin = filter_margin(item.scale);
  auto at = [stride](int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4;
  };
  auto same = [&](int x, int y) {
    return std::memcmp(pixels + at(x, y), layer.shadow.data() + at(x, y), 4) == 0;
  };
  // Boxes may overlap; where they do, the first brings the shadow up to date and the second
  // finds nothing more (cheaper than a region of hundreds of flake boxes).
  for (const cairo_rectangle_int_t& r : boxes) {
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
    damage_.add(item.x + cols.first * item.scale - margin,
                item.y + rows.first * item.scale - margin, cw * item.scale + 2 * margin,
                (rows.end - rows.first) * item.scale + 2 * margin);
  }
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
  last_rectangles_ = 0;
  if (damage_.empty()) return;

  const std::vector<XRectangle> rects = damage_.rectangles();
  for (const XRectangle& r : rects) last_damaged_ += static_cast<uint64_t>(r.width) * r.height;
  last_rectangles_ = rects.size();
  wait_until_read();
  compose(tree, rects);
  // One request per rectangle: the X server reports a clipped request's damage as the clip's
  // bounding box, which would make the compositing manager repaint the whole screen.
  if (shared_memory()) {
    for (size_t i = 0; i < rects.size(); ++i) {
      const XRectangle& r = rects[i];
      const bool last = i + 1 == rects.size();
      XShmPutImage(d_, window_, gc_, back_image_, r.x, r.y, r.x, r.y, r.width, r.height,
                   last ? True : False);
    }
    server_reading_ = true;
  } else {
    for (const XRectangle& r : rects) {
      XPutImage(d_, window_, gc_, back_image_, r.x, r.y, r.x, r.y, r.width, r.height);
    }
  }
}

void Presenter::compose(const SoftCompositor& tree, const std::vector<XRectangle>& rects) {
  // Straight to pixman with the damage as the destination's clip: one call per layer, which
  // walks the clip's boxes itself.
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(rects.size());
  for (const XRectangle& r : rects) boxes.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
  pixman_region32_t clip;
  pixman_region32_init_rects(&clip, boxes.data(), static_cast<int>(boxes.size()));
  pixman_image_set_clip_region32(back_pixels_, &clip);
  const pixman_box32_t* extents = pixman_region32_extents(&clip);
  const int ex = extents->x1, ey = extents->y1;
  const int ew = extents->x2 - ex, eh = extents->y2 - ey;
  const pixman_color_t clear{0, 0, 0, 0};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, back_pixels_, &clear, static_cast<int>(boxes.size()),
                          boxes.data());
  for (const Item& item : last_items_) {
    const SoftCompositor::Visual* v = tree.visual(item.id);
    if (!v || !v->surface) continue;
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, cairo_image_surface_get_width(v->surface),
        cairo_image_surface_get_height(v->surface),
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(v->surface)),
        cairo_image_surface_get_stride(v->surface));
    if (!src) continue;
    // Screen pixel (x, y) shows the layer at ((x - item.x) / scale, (y - item.y) / scale).
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / item.scale),
                                pixman_double_to_fixed(1.0 / item.scale));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-item.x / item.scale),
                               pixman_double_to_fixed(-item.y / item.scale));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, item.scale == 1.0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                            nullptr, 0);
    pixman_image_t* mask = nullptr;
    if (item.alpha < 1.0) {
      const pixman_color_t a{0, 0, 0, static_cast<uint16_t>(std::lround(item.alpha * 0xffff))};
      mask = pixman_image_create_solid_fill(&a);
    }
    // Only where the layer lies (plus the filter's reach) and the damage is.
    const int margin = filter_margin(item.scale);
    const int x0 = std::max(ex, static_cast<int>(std::floor(item.x)) - margin);
    const int y0 = std::max(ey, static_cast<int>(std::floor(item.y)) - margin);
    const int x1 = std::min(ex + ew, static_cast<int>(std::ceil(item.x + item.width * item.scale)) + margin);
    const int y1 = std::min(ey + eh, static_cast<int>(std::ceil(item.y + item.height * item.scale)) + margin);
    if (x0 < x1 && y0 < y1) {
      pixman_image_composite32(PIXMAN_OP_OVER, src, mask, back_pixels_, x0, y0, 0, 0, x0, y0,
                               x1 - x0, y1 - y0);
    }
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
  }
  pixman_image_set_clip_region32(back_pixels_, nullptr);
  pixman_region32_fini(&clip);
}

}  // namespace glim::x11
