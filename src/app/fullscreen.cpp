#include "app/fullscreen.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace glim {
namespace {

bool is_shell_class(std::string_view name) {
  return name == "Progman" || name == "WorkerW" || name == "Shell_TrayWnd" ||
         name == "Shell_SecondaryTrayWnd";
}

}  // namespace

std::set<size_t> fullscreen_monitors(const ForegroundInfo& fg,
                                     std::span<const MonitorInfo> monitors) {
  std::set<size_t> set;
  if (!fg.exists || fg.own_process) return set;
  const bool shell = is_shell_class(fg.class_name);
  const int q = fg.notification_state;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const PxRect& m = monitors[i].rect;
    const bool covered =
        fg.rect && fg.rect->l <= m.l && fg.rect->t <= m.t && fg.rect->r >= m.r && fg.rect->b >= m.b;
    bool in = false;
    if (q == kNotificationPresentation) {
      in = true;
    } else if (q == kNotificationD3dFullscreen) {
      in = !shell && (covered || fg.monitor == monitors[i].handle);
    } else {
      in = !shell && covered;
    }
    if (in) set.insert(i);
  }
  return set;
}

std::string format_monitor_set(const std::set<size_t>& set) {
  return fmt::format("{{{}}}", fmt::join(set, ", "));
}

}  // namespace glim
