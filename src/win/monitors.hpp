// The monitor list on Windows: every display's rectangle, work area and scale. The App sorts
// it (primary first, then left, then top).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/desktop_scan.hpp"

namespace glim::win {

// max(effective DPI, 96) / 96; 1.0 when the system could not say.
double monitor_scale(std::optional<uint32_t> effective_dpi);
// EnumDisplayMonitors with GetMonitorInfoW and GetDpiForMonitor, in the system's order.
std::vector<MonitorInfo> enumerate_monitors();

}  // namespace glim::win
