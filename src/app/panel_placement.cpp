#include "app/panel_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glim {
namespace {

constexpr double kInt32Min = static_cast<double>(std::numeric_limits<int32_t>::min());
constexpr double kInt32Max = static_cast<double>(std::numeric_limits<int32_t>::max());

// Nearest, halves away from zero, limited to the 32-bit range; NaN counts as 0.
int32_t round_px(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::round(std::clamp(v, kInt32Min, kInt32Max)));
}

// Toward zero, limited to the 32-bit range; NaN counts as 0.
int32_t trunc_px(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(v, kInt32Min, kInt32Max)));
}

int32_t to_int32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

double clamp_page_height(double reported, double current) {
  if (std::isnan(reported)) return current;
  return std::clamp(reported, kPanelMinHeightCss, kPanelMaxHeightCss);
}

PanelPoint tray_anchor(const PxRect& tray) {
  return {to_int32((int64_t{tray.l} + tray.r) / 2), to_int32((int64_t{tray.t} + tray.b) / 2)};
}

std::optional<size_t> choose_panel_monitor(std::span<const MonitorInfo> monitors,
                                           PanelPoint anchor) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    const PxRect& r = monitors[i].rect;
    if (r.l <= anchor.x && anchor.x < r.r && r.t <= anchor.y && anchor.y < r.b) return i;
  }
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  if (!monitors.empty()) return 0;
  return std::nullopt;
}

PanelRect place_panel(const PanelPlacement& p, double page_height) {
  const PxRect& w = p.work;
  const int64_t work_width = int64_t{w.r} - w.l;
  const int64_t max_height = int64_t{w.b} - w.t - kPanelWorkAreaSlack;
  int64_t width = round_px(kPanelWidthCss * p.scale);
  // A degenerate work area gives an empty panel rather than a negative size.
  const int64_t height =
      std::max<int64_t>(std::min<int64_t>(round_px(page_height * p.scale), max_height), 0);
  const int64_t m = trunc_px(kPanelMarginCss * p.scale);

  int64_t x = 0;
  const int64_t lo = w.l + m;
  const int64_t hi = w.r - width - m;
  if (lo > hi) {
    width = std::clamp<int64_t>(width, 0, std::max<int64_t>(work_width, 0));
    x = w.l + (work_width - width) / 2;
  } else if (p.tray) {
    x = std::clamp<int64_t>((int64_t{p.tray->l} + p.tray->r) / 2 - width / 2, lo, hi);
  } else {
    x = hi;
  }

  int64_t y = w.b - m - height;
  if (p.tray && p.tray->t < int64_t{w.t} + kTopTaskbarTolerance) y = w.t + m;
  y = std::max<int64_t>(y, w.t + m / 2);

  return {to_int32(x), to_int32(y), to_int32(width), to_int32(height)};
}

}  // namespace glim
