/*
 * Drives a fixed fake desktop for the scene tool in overlay units, which are physical pixels
 * divided by scale: three windows listed frontmost first and a taskbar along the bottom. start()
 * gives the world one full-desktop region, a prefilled taskbar dock and window caps with drifts,
 * and begin_show() adds the snowman once the warm-up ends. Around each World::step, before_step()
 * removes the flakes the script added last time, slides the front window and resyncs the caps,
 * while after_step() adds a freshly computed flake field and advances a plow unless the world has
 * shown it does these itself. paint_backdrop() draws the same layout under the overlay.
 */
#include "sim/scripted_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/rng.hpp"

namespace glim {
namespace {

constexpr double kTaskbarHeight = 40.0;
constexpr double kTitleBar = 30.0;
constexpr double kCornerRadius = 8.0;
constexpr size_t kScriptedFlakes = 420;
// These times are seconds of the recorded part, the script's t; at 60 units a second the front
// window moves about 60 units in all.
constexpr double kSlideFrom = 0.8;  // the front window slides between these times
constexpr double kSlideTo = 1.8;
constexpr double kPlowSpeed = 85.0;

void set_rgb(cairo_t* cr, uint32_t rgb, double a = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, a);
}

// Replaces the current path with a rectangle whose top two corners are quarter arcs of radius r
// and whose bottom corners stay square, traced clockwise on screen from the bottom-left corner.
void rounded_top_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y + h);
  cairo_line_to(cr, x, y + r);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_line_to(cr, x + w - r, y);
  cairo_arc(cr, x + w - r, y + r, r, 1.5 * std::numbers::pi, 2 * std::numbers::pi);
  cairo_line_to(cr, x + w, y + h);
  cairo_close_path(cr);
}

}  // namespace

ScriptedScene::ScriptedScene(int width, int height, double scale)
    : width_(width), height_(height), scale_(scale) {
  // The layout is in fractions of the unit size: at 1280x720 and scale 1, the front window sits at
  // (153.6, 158.4) and is 512 by 345.6 units, and the taskbar top is at 680.
  const double w = units_width(), h = units_height();
  taskbar_top_ = h - kTaskbarHeight;
  // Front to back: an editor in front, a browser behind it, a small chat window at the back.
  windows_ = {
      {0x10001, w * 0.12, h * 0.22, w * 0.40, h * 0.48, 0.0, 0x2b579a},
      {0x10002, w * 0.42, h * 0.30, w * 0.44, h * 0.50, 0.0, 0x3c3c3c},
      {0x10003, w * 0.66, h * 0.10, w * 0.26, h * 0.30, 0.0, 0x6b2fa0},
  };
}

// Visible pieces of each window's top edge: the windows in front whose band reaches the
// edge cover it; pieces of 4 units or less are dropped.
void ScriptedScene::sync_caps(World& world) const {
  world.window_order.clear();
  for (size_t k = 0; k < windows_.size(); ++k) {
    const ScriptedWindow& win = windows_[k];
    world.window_order.push_back(win.handle);
    auto it = world.caps.find(win.handle);
    // A cap is created the first time a handle is seen and prefilled, with displayed copied from
    // heights so that it appears full at once rather than growing in.
    if (it == world.caps.end()) {
      Surface cap(win.handle, win.x, win.y, win.width, 15.0 * world.config.driftDepth,
                  kCornerRadius);
      cap.prefill();
      cap.displayed = cap.heights;
      it = world.caps.emplace(win.handle, std::move(cap)).first;
    }
    Surface& cap = it->second;
    if (cap.left != win.x || cap.top != win.y) cap.move_resize(win.x, win.y, win.width);
    std::vector<std::pair<double, double>> hidden;
    // Only windows earlier in the list, which are in front, can hide this edge; a window does so
    // when its top is less than 14 units below the edge and its bottom lies below the cap's
    // deepest snow plus 2.
    for (size_t f = 0; f < k; ++f) {
      const ScriptedWindow& o = windows_[f];
      if (o.y < win.y + 14.0 && o.y + o.height > win.y - cap.max_depth - 2.0) {
        const double a = std::max(o.x, win.x), b = std::min(o.x + o.width, win.x + win.width);
        if (a < b) hidden.push_back({a, b});
      }
    }
    // The sorted intervals are swept left to right and the gaps between them kept; for example, an
    // edge from 100 to 500 hidden by 200..300 and 280..350 leaves the spans 100..200 and 350..500.
    std::sort(hidden.begin(), hidden.end());
    std::vector<std::pair<double, double>> spans;
    double from = win.x;
    for (const auto& [a, b] : hidden) {
      if (a - from > 4.0) spans.push_back({from, a});
      from = std::max(from, b);
    }
    if (win.x + win.width - from > 4.0) spans.push_back({from, win.x + win.width});
    if (spans != cap.spans) {
      cap.spans = spans;
      cap.changed = true;
      ++cap.change_count;
    }
  }
}

void ScriptedScene::start(World& world) {
  world.set_regions(std::vector<Region>{{0.0, 0.0, units_width(), units_height()}});
  Surface dock(~uint64_t{0}, 0.0, taskbar_top_, units_width(), 22.0 * world.config.driftDepth, 0.0);
  dock.has_taskbar = true;
  dock.prefill();
  for (double x = 60.0; x < units_width(); x += 97.0) dock.deposit(x, 30.0, 4.0, Texture::Uneven);
  dock.displayed = dock.heights;
  world.docks = {dock};
  sync_caps(world);
  // Some drift on the caps so the picture shows heaps rather than a flat layer.
  for (auto& [handle, cap] : world.caps) {
    for (double x = cap.left + 30.0; x < cap.left + cap.width; x += 53.0) {
      cap.deposit(x, 14.0, 3.0, Texture::Uneven);
    }
    cap.displayed = cap.heights;
  }
}

void ScriptedScene::begin_show(World& world) {
  world.caps.at(windows_[0].handle).spill_right = 5.0;
  world.build_snowman();  // on the taskbar, with its sparkles; its face grows in
}

void ScriptedScene::before_step(World& world, double t, double dt) {
  // The world steps only its own particles.
  world.particles.resize(world.particles.size() - std::min(scripted_, world.particles.size()));
  scripted_ = 0;
  // NaN marks that no plow existed before this step, so after_step cannot count a plow created
  // during the step as one the world moved.
  plow_x_ = world.plow ? world.plow->x : std::nan("");
  ScriptedWindow& front = windows_[0];
  front.vx = (t >= kSlideFrom && t < kSlideTo) ? 60.0 : 0.0;
  front.x += front.vx * dt;
  sync_caps(world);
}

void ScriptedScene::after_step(World& world, double t, double dt) {
  // Once the world spawns flakes or drives the plow itself, the script stays out of it.
  world_spawns_flakes_ =
      world_spawns_flakes_ ||
      std::any_of(world.particles.begin(), world.particles.end(),
                  [](const Particle& p) { return p.kind == ParticleKind::Flake; });
  // Both flags latch: once the world has produced a flake of its own, or has moved a plow that
  // existed before its step, the script stops supplying that part for the rest of the run.
  world_runs_plow_ =
      world_runs_plow_ || (world.plow && world.plow->x != plow_x_ && !std::isnan(plow_x_));
  const size_t before = world.particles.size();
  if (!world_spawns_flakes_) script_flakes(world, t);
  scripted_ = world.particles.size() - before;
  if (!world_runs_plow_) script_plow(world, dt);
}

// A steady field of flakes drifting in the wind, each on its own looping path.
void ScriptedScene::script_flakes(World& world, double t) {
  // The generator is reseeded with the same value on every call, so flake i draws the same six
  // numbers each frame; its position then depends on t alone, and no state is carried between
  // frames.
  Rng rng(0xF1A4E);
  const double w = units_width(), h = units_height();
  for (size_t i = 0; i < kScriptedFlakes; ++i) {
    const double r1 = rng.unit(), r2 = rng.unit(), r3 = rng.unit(), r4 = rng.unit();
    const double r5 = rng.unit(), r6 = rng.unit();
    Particle p;
    // Squaring r1 skews sizes toward small ones, from 0.9 to 3.5 times flakeSize, and bigger
    // flakes fall faster.
    p.size = world.config.flakeSize * (0.9 + 2.6 * r1 * r1);
    p.vy = 38.0 + 18.0 * p.size;
    p.alpha = 0.55 + 0.4 * r4;
    p.phase = 2.0 * std::numbers::pi * r5 + 1.6 * t;
    p.sway = 6.0 + 16.0 * r6;
    const double span = h + 40.0;
    // Positions wrap. y wraps over the height plus 40, shifted up 20, so at 720 units the flakes
    // run from -20 to 740 and re-enter above as they leave below. x wraps in the same way over the
    // width plus 80.
    p.y = std::fmod(r3 * span + p.vy * t, span) - 20.0;
    p.x = std::fmod(r2 * (w + 80.0) + (0.6 + 0.2 * p.size) * 25.0 * t + std::sin(p.phase) * p.sway,
                    w + 80.0) -
          40.0;
    p.kind = ParticleKind::Flake;
    world.particles.push_back(p);
  }
}

// A plow run along the taskbar, clearing as it goes.
void ScriptedScene::script_plow(World& world, double dt) {
  if (world.docks.empty()) return;
  Surface& dock = world.docks[0];
  if (!world.plow) {
    // From the end farther from the snowman, so the recorded seconds show both apart.
    const double middle = dock.left + dock.width * 0.5;
    // balls.front() stands for the snowman here; with no balls at all, the plow starts at the
    // right end and heads left.
    const bool snowman_right = !world.balls.empty() && world.balls.front().x > middle;
    Plow p;
    p.dir = snowman_right ? 1.0 : -1.0;
    p.dock = 0;
    p.x = snowman_right ? dock.left + 24.0 : dock.left + dock.width - 24.0;
    p.lift = 0.0;
    p.state = PlowState::Plowing;
    world.plow = p;
  }
  Plow& p = *world.plow;
  const double from = p.x + 27.0 * p.dir;
  // The clamp holds the plow 24 units from either end. The blade, 27 units ahead of it, clears
  // every column swept between its old and new positions, except the columns under a ball that is
  // not marked below.
  p.x = std::clamp(p.x + dt * p.dir * kPlowSpeed, dock.left + 24.0, dock.left + dock.width - 24.0);
  const double to = p.x + 27.0 * p.dir;
  double sum = 0.0;
  for (int64_t c = dock.column_at(std::min(from, to)); c <= dock.column_at(std::max(from, to));
       ++c) {
    if (c < 0 || static_cast<size_t>(c) >= dock.column_count()) continue;
    const size_t i = static_cast<size_t>(c);
    const double cx = dock.column_center(i);
    bool under_ball = false;
    for (const Ball& b : world.balls) {
      if (!b.below && std::abs(cx - b.x) <= b.r) under_ball = true;
    }
    if (under_ball) continue;
    sum += dock.heights[i];
    dock.heights[i] = 0.0;
    dock.displayed[i] = std::min(dock.displayed[i], 0.5);
  }
  if (sum > 0.0) {
    dock.changed = true;
    ++dock.change_count;
    // The load grows by a sixtieth of the height cleared and saturates at 1; for example, clearing
    // 30 adds 0.5.
    p.load = std::min(p.load + sum / 60.0, 1.0);
  }
}

void ScriptedScene::paint_backdrop(cairo_t* cr) const {
  cairo_save(cr);
  cairo_scale(cr, scale_, scale_);
  const double w = units_width(), h = units_height();
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(sky, 0.0, 0.05, 0.10, 0.22);
  cairo_pattern_add_color_stop_rgb(sky, 1.0, 0.16, 0.24, 0.40);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  // Windows are painted from the back of the list forward so that the frontmost is drawn last.
  // Each gets a 35% black shadow offset by (3, 5), a light body, a coloured title bar, and grey
  // text lines filled in a single pass.
  for (size_t i = windows_.size(); i-- > 0;) {
    const ScriptedWindow& win = windows_[i];
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    rounded_top_rect(cr, win.x + 3, win.y + 5, win.width, win.height, kCornerRadius);
    cairo_fill(cr);
    set_rgb(cr, 0xf3f3f3);
    rounded_top_rect(cr, win.x, win.y, win.width, win.height, kCornerRadius);
    cairo_fill(cr);
    set_rgb(cr, win.colour);
    rounded_top_rect(cr, win.x, win.y, win.width, kTitleBar, kCornerRadius);
    cairo_fill(cr);
    set_rgb(cr, 0xd0d0d0);
    for (double ly = win.y + kTitleBar + 20; ly < win.y + win.height - 16; ly += 18) {
      // Line lengths follow fmod(ly * 0.37, 1), falling between 45% and 85% of the width, and come
      // out the same every frame.
      cairo_rectangle(cr, win.x + 18, ly, win.width * (0.45 + 0.4 * std::fmod(ly * 0.37, 1.0)), 6);
    }
    cairo_fill(cr);
  }
  set_rgb(cr, 0x202a36, 0.96);
  cairo_rectangle(cr, 0, taskbar_top_, w, kTaskbarHeight);
  cairo_fill(cr);
  set_rgb(cr, 0x8fb3ff);
  for (int i = 0; i < 6; ++i) {
    // Six 22-unit icons are placed 42 apart, spanning from 120 units left of centre to 112 units
    // right of it.
    cairo_rectangle(cr, w / 2 - 120 + i * 42, taskbar_top_ + 10, 22, 22);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace glim
