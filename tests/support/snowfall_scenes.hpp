// The two reference scenes of the snowfall benchmark, shared with the scene hash tool.
//
// calm:  two 1920x1080 monitors side by side, default settings, 12 window caps (six per
//        monitor, two of them partly covered), 2 taskbar docks; the pointer rests.
// worst: four 2560x1440 monitors in a row, 30 caps (two partly covered per monitor) in the
//        lower half of the screens, 4 taskbar docks, a snow burst running (the highest spawn
//        rate), flake size 1.4 and wind 0.5, which keep about 6000 flakes in the air; the
//        pointer circles through the caps' snow at about 1900 units per second, stirring
//        flakes and brushing snow off.
#pragma once

#include "core/geometry.hpp"
#include "core/world.hpp"

namespace glim::scenes {

inline constexpr double kFrame = 1.0 / 30.0;

World calm_scene();
World worst_scene();

// Where each scene's pointer is at time t.
Vec2 calm_pointer(double t);
Vec2 worst_pointer(double t);

}  // namespace glim::scenes
