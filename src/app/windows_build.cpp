#include "app/windows_build.hpp"

#include <limits>

namespace glim {

uint64_t parse_windows_build(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;  // too large
    value = value * 10 + digit;
  }
  return value;
}

double window_corner_radius_for_build(uint64_t build) {
  return build >= kRoundedCornersBuild ? kRoundedCornerRadius : 0.0;
}

}  // namespace glim
