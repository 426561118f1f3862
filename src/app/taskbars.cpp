#include "app/taskbars.hpp"

#include <algorithm>
#include <cstdlib>

namespace glim {
namespace {

// The taskbar that belongs to a monitor: the first one the system places on it, or failing
// that for an entry, one whose rectangle lies within the monitor.
const Taskbar* taskbar_of(std::span<const Taskbar> taskbars, const MonitorInfo& m) {
  for (const Taskbar& t : taskbars) {
    if (t.monitor && *t.monitor == m.handle) return &t;
    if (t.rect.l >= m.rect.l && t.rect.t >= m.rect.t && t.rect.r <= m.rect.r &&
        t.rect.b <= m.rect.b) {
      return &t;
    }
  }
  return nullptr;
}

// A taskbar the dock can lie on: along the bottom, at least three fifths of the width, less
// than a third of the height, in the lower half.
bool is_bottom_taskbar(const PxRect& t, const PxRect& m) {
  const int64_t mw = int64_t{m.r} - m.l, mh = int64_t{m.b} - m.t;
  return std::llabs(int64_t{m.b} - t.b) < 3 && int64_t{t.r} - t.l >= mw * 3 / 5 &&
         int64_t{t.b} - t.t < mh / 3 && t.t > m.t + mh / 2 && t.t < int64_t{m.b} - 4;
}

}  // namespace

std::vector<DockLayout> layout_docks(std::span<const Taskbar> taskbars, bool autohide,
                                     std::span<const MonitorInfo> monitors, double scale) {
  const double s = scale;
  std::vector<DockLayout> out;
  out.reserve(monitors.size());
  for (const MonitorInfo& m : monitors) {
    const PxRect& mr = m.rect;
    const Taskbar* t = taskbar_of(taskbars, m);
    DockLayout d;
    if (t && !autohide && is_bottom_taskbar(t->rect, mr)) {
      const int32_t left = std::max(t->rect.l, mr.l);
      d.spec.x = left / s;
      d.spec.y = t->rect.t / s;
      d.spec.width = (std::min(mr.r, t->rect.r) - left) / s;
      d.spec.has_taskbar = true;
      d.taskbar = t->rect;
    } else {
      d.spec.x = mr.l / s;
      d.spec.y = mr.b / s;
      d.spec.width = (mr.r - mr.l) / s;
      d.spec.has_taskbar = false;
    }
    d.spec.corner_radius = 0.0;
    out.push_back(d);
  }
  return out;
}

std::vector<DockSpec> dock_specs(std::span<const DockLayout> layout) {
  std::vector<DockSpec> specs;
  specs.reserve(layout.size());
  for (const DockLayout& d : layout) specs.push_back(d.spec);
  return specs;
}

}  // namespace glim
