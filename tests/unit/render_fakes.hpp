// Test doubles for the drawing and composition ports: a canvas that only counts, and a
// compositor that keeps the visual tree as plain data.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "render/canvas.hpp"
#include "render/compositor.hpp"

namespace glim::testing {

class CountingCanvas : public Canvas {
 public:
  int shapes = 0;
  int sprites = 0;
  int bitmaps = 0;
  bool sprite_batch = true;

  void set_transform(const Matrix& m) override { transform_ = m; }
  Matrix transform() const override { return transform_; }
  void set_antialias_mode(AntialiasMode m) override { aa_ = m; }
  AntialiasMode antialias_mode() const override { return aa_; }
  void push_axis_aligned_clip(const RectF&, AntialiasMode) override {}
  void pop_axis_aligned_clip() override {}
  void push_layer(const RectF&, double) override {}
  void pop_layer() override {}
  void fill_rectangle(const RectF&, const Brush&) override { ++shapes; }
  void fill_rounded_rectangle(const RoundedRect&, const Brush&) override { ++shapes; }
  void fill_ellipse(const Ellipse&, const Brush&) override { ++shapes; }
  void draw_ellipse(const Ellipse&, const Brush&, double) override { ++shapes; }
  void draw_line(Point, Point, const Brush&, double, LineCap) override { ++shapes; }
  Result<void> fill_geometry(const PathGeometry&, const Brush&) override {
    ++shapes;
    return {};
  }
  Result<void> draw_geometry(const PathGeometry&, const Brush&, double, LineCap) override {
    ++shapes;
    return {};
  }
  void draw_bitmap(BitmapHandle, const RectF&, double, Interpolation, const RectF&) override {
    ++bitmaps;
  }
  bool has_sprite_batch() const override { return sprite_batch; }
  void draw_sprite_batch(BitmapHandle, std::span<const Sprite> s, Interpolation) override {
    sprites += static_cast<int>(s.size());
  }

 private:
  Matrix transform_;
  AntialiasMode aa_ = AntialiasMode::PerPrimitive;
};

class FakeCompositor : public Compositor {
 public:
  struct Visual {
    struct {
      uint32_t width = 0, height = 0;
    } surface;
    int32_t x = 0, y = 0;
    double opacity = 1.0;
    bool visible = true;
    int draws = 0;
    int allocations = 0;
    int moves = 0;
    std::optional<OpacityCurve> animation;
    std::vector<VisualId> children;
  };

  std::map<VisualId, Visual> visuals;
  CountingCanvas canvas;
  int caps_rebuilds = 0;
  int releases = 0;

  FakeCompositor() {
    for (VisualId id : {1u, 2u, 3u, 4u}) visuals[id] = {};
  }
  VisualId caps_visual() const override { return 1; }
  VisualId dock_visual() const override { return 2; }
  VisualId objects_visual() const override { return 3; }
  VisualId flakes_visual() const override { return 4; }

  Result<VisualId> create_visual() override {
    const VisualId id = next_++;
    visuals[id] = {};
    return id;
  }
  void release_visual(VisualId v) override {
    ++releases;
    visuals.erase(v);
  }
  Result<void> create_surface(VisualId v, uint32_t w, uint32_t h) override {
    auto& vis = visuals.at(v);
    vis.surface = {w, h};
    ++vis.allocations;
    return {};
  }
  Result<DrawTarget> begin_draw(VisualId v) override {
    ++visuals.at(v).draws;
    return DrawTarget{&canvas, 0, 0};
  }
  void end_draw(VisualId) override {}
  void set_offset(VisualId v, int32_t x, int32_t y) override {
    auto& vis = visuals.at(v);
    vis.x = x;
    vis.y = y;
    ++vis.moves;
  }
  void set_opacity(VisualId v, double o) override { visuals.at(v).opacity = o; }
  void set_opacity_animation(VisualId v, const OpacityCurve& c) override {
    visuals.at(v).animation = c;
  }
  void set_visible(VisualId v, bool on) override { visuals.at(v).visible = on; }
  Result<void> set_children(VisualId parent, std::span<const VisualId> children) override {
    if (parent == 1) ++caps_rebuilds;
    visuals.at(parent).children.assign(children.begin(), children.end());
    return {};
  }

  int total_draws() const {
    int n = 0;
    for (const auto& [id, v] : visuals) n += v.draws;
    return n;
  }

 private:
  VisualId next_ = 100;
};

}  // namespace glim::testing
