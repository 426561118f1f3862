// Tunables the world's topic files share, so each value has one home. Internal to src/core:
// the world's own files include it; nothing outside the core does.
#pragma once

namespace glim {

// Snow thinner than this counts as none: melting, shedding, brushing and rolling clear it.
inline constexpr double kThinSnow = 0.3;

// The deepest snow a cap and a dock may hold, per unit of the driftDepth setting.
inline constexpr double kCapDepthPerDrift = 15.0;
inline constexpr double kDockDepthPerDrift = 22.0;

// Growth by scrubbing or rolling stops at this ball radius.
inline constexpr double kMaxBallRadius = 22.0;

// A flake or clump crossing a surface lands when its old position was no more than this below
// the snow it crossed.
inline constexpr double kLandTolerance = 0.5;

}  // namespace glim
