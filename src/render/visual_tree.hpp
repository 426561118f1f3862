// The visual tree the software compositors keep in place of DirectComposition's: the fixed
// layers and the visuals the renderer makes, their offsets, opacity (set or animated),
// visibility, children and surfaces. It holds no pixels of its own: `Surface` is the back
// end's owning handle of a visual's pixels (a Cairo image, a Direct2D bitmap), released with
// the visual. Like DirectComposition it keeps a tree: a visual has at most one parent, and
// children that are unknown, the parent itself or one of its ancestors are left out. It also
// answers which box of the overlay changed since the last time it was asked, so a presenter
// sends only that.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/compositor.hpp"

namespace glim {

// A box of overlay pixels, [x0, x1) x [y0, y1).
struct ScreenBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  int64_t area() const { return empty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
  void unite(const ScreenBox& b) {
    if (b.empty()) return;
    if (empty()) {
      *this = b;
      return;
    }
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
  }
  bool operator==(const ScreenBox&) const = default;
};

struct NoVisualExtra {};

// `Extra` adds a back end's own per-visual fields.
template <class Surface, class Extra = NoVisualExtra>
class VisualTree {
 public:
  struct Visual : Extra {
    Surface surface{};
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    double opacity = 1.0;
    std::optional<OpacityCurve> animation;
    double animation_start = 0.0;
    bool animation_pending = false;
    bool visible = true;
    double scale = 1.0;  // 2 for the flakes layer
    std::vector<VisualId> children;
    VisualId parent = kNoVisual;
    uint64_t generation = 0;  // counts the times the surface was made or drawn
    uint64_t made_at = 0;     // the generation at which the current surface was made

    // The visual's own opacity at `now`, before its parents'.
    double own_opacity(double now) const {
      return std::clamp(animation ? animation->value_at(now - animation_start) : opacity, 0.0, 1.0);
    }
  };

  // The overlay's fixed layers, bottom to top; they live as long as the tree.
  static constexpr VisualId kCaps = 1, kDock = 2, kObjects = 3, kFlakes = 4;
  static constexpr std::array<VisualId, 4> kLayers{kCaps, kDock, kObjects, kFlakes};

  VisualTree() {
    for (VisualId id : kLayers) visuals_[id] = Visual{};
    visuals_[kFlakes].scale = 2.0;
  }

  Visual* find(VisualId id) {
    auto it = visuals_.find(id);
    return it == visuals_.end() ? nullptr : &it->second;
  }
  const Visual* find(VisualId id) const {
    auto it = visuals_.find(id);
    return it == visuals_.end() ? nullptr : &it->second;
  }
  size_t size() const { return visuals_.size(); }

  VisualId create() {
    const VisualId id = next_id_++;
    visuals_[id] = Visual{};
    return id;
  }

  // Drops the visual and its surface; its children stay, without a parent. False for a fixed
  // layer or an unknown visual.
  bool release(VisualId id) {
    if (is_layer(id)) return false;
    auto it = visuals_.find(id);
    if (it == visuals_.end()) return false;
    if (Visual* parent = find(it->second.parent)) std::erase(parent->children, id);
    for (VisualId child : it->second.children) {
      if (Visual* c = find(child)) c->parent = kNoVisual;
    }
    visuals_.erase(it);
    changed_ = true;
    return true;
  }

  // A new surface (already in `v.surface`) of the given size.
  void surface_made(Visual& v, uint32_t width, uint32_t height) {
    v.width = width;
    v.height = height;
    v.made_at = ++v.generation;
    changed_ = true;
  }
  void surface_drawn(Visual& v) {
    ++v.generation;
    changed_ = true;
  }

  void set_offset(VisualId id, int32_t x, int32_t y) {
    if (Visual* v = find(id)) {
      v->offset_x = x;
      v->offset_y = y;
      changed_ = true;
    }
  }
  void set_opacity(VisualId id, double opacity) {
    if (Visual* v = find(id)) {
      v->opacity = opacity;
      v->animation.reset();
      changed_ = true;
    }
  }
  void set_opacity_animation(VisualId id, const OpacityCurve& curve) {
    if (Visual* v = find(id)) {
      v->animation = curve;
      v->animation_pending = true;
      changed_ = true;
    }
  }
  void set_visible(VisualId id, bool visible) {
    if (Visual* v = find(id)) {
      v->visible = visible;
      changed_ = true;
    }
  }

  // Replaces the children of `parent`; a child that had another parent leaves it. False for
  // an unknown parent.
  bool set_children(VisualId parent, std::span<const VisualId> children) {
    Visual* p = find(parent);
    if (!p) return false;
    for (VisualId old : p->children) {
      if (Visual* c = find(old)) c->parent = kNoVisual;
    }
    p->children.clear();
    for (VisualId id : children) {
      Visual* c = find(id);
      if (!c || is_layer(id) || c->parent == parent || is_ancestor_or_self(id, parent)) continue;
      if (Visual* other = find(c->parent)) std::erase(other->children, id);
      c->parent = parent;
      p->children.push_back(id);
    }
    changed_ = true;
    return true;
  }

  // Animations set since the last commit start at `now`. True when the picture may differ
  // from the one at the last commit: something changed, or a curve runs.
  bool commit(double now) {
    bool animated = false;
    for (auto& [id, v] : visuals_) {
      if (v.animation_pending) {
        v.animation_pending = false;
        v.animation_start = now;
      }
      animated = animated || v.animation.has_value();
    }
    return std::exchange(changed_, false) || animated;
  }

  // Calls `paint(id, visual, x, y, alpha)` for each visual that shows a surface at `now`,
  // bottom to top, with its position in the overlay and its opacity after its parents'.
  template <class Paint>
  void for_each_shown(double now, Paint&& paint) const {
    for (VisualId id : kLayers) walk(id, 0.0, 0.0, 1.0, now, paint);
  }

  // The box of the overlay (clipped to width x height) whose picture may differ at `now`
  // from what it was at the last call: where a shown surface appeared, went, moved, faded,
  // changed its place in the stack or was drawn anew. The first call gives all of it.
  ScreenBox take_damage(double now, int32_t width, int32_t height) {
    std::vector<Item> items;
    for_each_shown(now, [&](VisualId id, const Visual& v, double x, double y, double alpha) {
      items.push_back(Item{id, x, y, v.scale, alpha, v.width, v.height, v.generation});
    });
    ScreenBox box;
    if (!shown_before_) box = ScreenBox{0, 0, width, height};
    shown_before_ = true;
    std::unordered_map<VisualId, const Item*> old_by_id, new_by_id;
    for (const Item& o : last_items_) old_by_id[o.id] = &o;
    for (const Item& n : items) new_by_id[n.id] = &n;
    for (const Item& n : items) {
      auto old = old_by_id.find(n.id);
      if (old == old_by_id.end()) {
        box.unite(n.bounds());
      } else if (!(*old->second == n)) {
        box.unite(old->second->bounds());
        box.unite(n.bounds());
      }
    }
    for (const Item& o : last_items_) {
      if (!new_by_id.contains(o.id)) box.unite(o.bounds());
    }
    // The items both frames show, in their stacking order; where it changed, they all count.
    std::vector<VisualId> kept_old, kept_new;
    for (const Item& o : last_items_) {
      if (new_by_id.contains(o.id)) kept_old.push_back(o.id);
    }
    for (const Item& n : items) {
      if (old_by_id.contains(n.id)) kept_new.push_back(n.id);
    }
    if (kept_old != kept_new) {
      for (const Item& n : items) {
        if (old_by_id.contains(n.id)) box.unite(n.bounds());
      }
    }
    last_items_ = std::move(items);
    box.x0 = std::max(box.x0, 0);
    box.y0 = std::max(box.y0, 0);
    box.x1 = std::min(box.x1, width);
    box.y1 = std::min(box.y1, height);
    return box.empty() ? ScreenBox{} : box;
  }

 private:
  struct Item {
    VisualId id = kNoVisual;
    double x = 0, y = 0, scale = 1, alpha = 1;
    uint32_t width = 0, height = 0;
    uint64_t generation = 0;
    bool operator==(const Item&) const = default;
    ScreenBox bounds() const {
      // A scaled layer is filtered linearly: its pixels reach a little past their own box.
      const double margin = scale == 1.0 ? 0.0 : std::ceil(scale);
      return ScreenBox{static_cast<int32_t>(std::floor(x - margin)),
                       static_cast<int32_t>(std::floor(y - margin)),
                       static_cast<int32_t>(std::ceil(x + width * scale + margin)),
                       static_cast<int32_t>(std::ceil(y + height * scale + margin))};
    }
  };

  static bool is_layer(VisualId id) { return id >= kCaps && id <= kFlakes; }
  bool is_ancestor_or_self(VisualId candidate, VisualId of) const {
    for (VisualId at = of; at != kNoVisual;) {
      if (at == candidate) return true;
      const Visual* v = find(at);
      at = v ? v->parent : kNoVisual;
    }
    return false;
  }
  template <class Paint>
  void walk(VisualId id, double x, double y, double opacity, double now, Paint& paint) const {
    const Visual* v = find(id);
    if (!v || !v->visible) return;
    const double alpha = opacity * v->own_opacity(now);
    const double vx = x + v->offset_x, vy = y + v->offset_y;
    if (v->surface && alpha > 0.0) paint(id, *v, vx, vy, alpha);
    for (VisualId child : v->children) walk(child, vx, vy, alpha, now, paint);
  }

  std::unordered_map<VisualId, Visual> visuals_;
  VisualId next_id_ = 16;
  bool changed_ = true;
  bool shown_before_ = false;
  std::vector<Item> last_items_;
};

}  // namespace glim
