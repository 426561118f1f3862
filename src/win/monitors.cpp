#include "win/monitors.hpp"

#include <windows.h>
// windows.h first.
#include <shellscalingapi.h>

#include <algorithm>

namespace glim::win {
namespace {

constexpr double kBaseDpi = 96.0;

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto& out = *reinterpret_cast<std::vector<MonitorInfo>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  UINT dpi_x = 0, dpi_y = 0;
  std::optional<uint32_t> dpi;
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi = dpi_x;
  MonitorInfo m;
  m.handle = reinterpret_cast<uint64_t>(monitor);
  m.rect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  m.work = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  m.scale = monitor_scale(dpi);
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  out.push_back(m);
  return TRUE;
}

}  // namespace

double monitor_scale(std::optional<uint32_t> effective_dpi) {
  if (!effective_dpi) return 1.0;
  return std::max(static_cast<double>(*effective_dpi), kBaseDpi) / kBaseDpi;
}

std::vector<MonitorInfo> enumerate_monitors() {
  std::vector<MonitorInfo> out;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace glim::win
