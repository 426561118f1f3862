// The Windows build number as the registry's "CurrentBuildNumber" holds it, and what the
// program derives from it.
#pragma once

#include <cstdint>
#include <string_view>

namespace glim {

// An unsigned decimal number with an optional leading "+"; anything else gives 0.
uint64_t parse_windows_build(std::string_view text);

// Windows 11 (build 22000 on) rounds window corners with this radius; earlier builds do not.
inline constexpr uint64_t kRoundedCornersBuild = 22000;
inline constexpr double kRoundedCornerRadius = 8.0;
double window_corner_radius_for_build(uint64_t build);

}  // namespace glim
