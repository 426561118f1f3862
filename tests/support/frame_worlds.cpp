/*
 * Builds the fixed worlds the drawing benchmarks measure, and drives one forced repaint of them.
 * `frame_world` fills a World with a seeded scatter of particles, a row of capped windows and one
 * full-width dock. `frame_of` wraps a world and its settings in a SceneFrame for a 1920 x 1080
 * monitor at scale 1. `repaint_frame` advances that frame's time and marks every surface changed
 * before it calls `draw_overlay`. The SceneFrame keeps pointers to the world and settings, so both
 * must outlive it.
 */
#include "support/frame_worlds.hpp"

#include <algorithm>

#include "core/rng.hpp"

namespace glim::bench {

World frame_world(FrameKind kind) {
  Settings settings;
  settings.garlands = false;  // their layers are built once and then cost nothing per frame
  World w(settings, 42);
  w.config = settings;
  // A generator separate from the world's own seed, so the particle and drift layout is the same
  // on every run.
  Rng rng(9);
  // Worst fills the air up to kMaxParticles; calm has 300 flakes.
  const int flakes = kind == FrameKind::Worst ? static_cast<int>(kMaxParticles) : 300;
  for (int i = 0; i < flakes; ++i) {
    Particle p;
    p.x = rng.range(0, 1920);
    p.y = rng.range(0, 1080);
    p.size = rng.range(0.9, 3.5);
    p.alpha = 0.8;
    p.phase = rng.range(0, 6.28);
    // Worst cycles through the enum values 0 to 4 by index, so neighbouring particles differ in
    // kind. Calm uses only flakes.
    p.kind = kind == FrameKind::Worst ? static_cast<ParticleKind>(i % 5) : ParticleKind::Flake;
    p.life = 0.2;
    p.angle = rng.range(0, 6.28);
    w.particles.push_back(p);
  }
  const uint64_t caps = kind == FrameKind::Worst ? 12 : 3;
  const double depth = kind == FrameKind::Worst ? 14.0 : 5.0;
  for (uint64_t h = 1; h <= caps; ++h) {
    // Cap h sits at x = 60h, y = 70h + 60, and is 800 wide. For example, h = 12 gives (720, 900).
    Surface cap(h, 60.0 * h, 70.0 * h + 60.0, 800.0, 15.0, 8.0);
    for (size_t i = 0; i < cap.column_count(); ++i) {
      // Each column gets a random depth in [1, depth), clipped to the column's capacity. Stored
      // and displayed heights get the same value.
      cap.heights[i] = cap.displayed[i] = std::min(cap.capacity(i), rng.range(1.0, depth));
    }
    cap.spans = {{cap.left, cap.left + cap.width}};
    w.caps.emplace(h, std::move(cap));
    w.window_order.push_back(h);
  }
  Surface dock(~uint64_t{0}, 0.0, 1040.0, 1920.0, 22.0, 0.0);
  for (size_t i = 0; i < dock.column_count(); ++i) {
    dock.heights[i] = dock.displayed[i] = std::min(dock.capacity(i), rng.range(2.0, depth + 4.0));
  }
  dock.spans = {{0.0, 1920.0}};
  w.docks.push_back(dock);
  return w;
}

SceneFrame frame_of(const World& world, const Settings& settings, BitmapHandle atlas) {
  SceneFrame f;
  f.world = &world;
  f.settings = &settings;
  f.monitor_width = 1920;
  f.monitor_height = 1080;
  f.scale = 1.0;
  f.flake_atlas = atlas;
  return f;
}

FrameReport repaint_frame(World& world, OverlayScene& scene, Compositor& compositor,
                          SceneFrame& frame) {
  frame.now += 1.0;  // past every throttle
  // Bumping change_count and setting changed on every cap and dock makes each call repaint those
  // layers rather than reuse them.
  for (auto& [handle, cap] : world.caps) {
    ++cap.change_count;
    cap.changed = true;
  }
  for (Surface& d : world.docks) {
    ++d.change_count;
    d.changed = true;
  }
  return draw_overlay(scene, compositor, frame);
}

}  // namespace glim::bench
