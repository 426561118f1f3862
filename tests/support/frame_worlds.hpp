// The two frames the drawing benchmarks measure on every canvas: a calm desktop (light snow,
// three capped windows, a taskbar drift) and the worst one (the particle limit in the air,
// twelve deep caps, a deep taskbar drift), both on one 1920 x 1080 monitor at scale 1.
// `repaint_frame` makes every cap, the dock and the flakes layer repaint, as in the busiest
// frame the throttles allow.
#pragma once

#include "core/world.hpp"
#include "render/scene.hpp"

namespace glim::bench {

enum class FrameKind { Calm, Worst };

World frame_world(FrameKind kind);
SceneFrame frame_of(const World& world, const Settings& settings, BitmapHandle atlas);
// One frame of the flakes, dock and caps layers, all of them repainted.
FrameReport repaint_frame(World& world, OverlayScene& scene, Compositor& compositor,
                          SceneFrame& frame);

}  // namespace glim::bench
