// Where the control panel goes: which monitor it opens on, how tall the page may make it and
// the window rectangle beside the notification-area icon. Pure arithmetic on physical pixels,
// so every rule here is tested without a desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/desktop_scan.hpp"

namespace glim {

// Fixed layout, CSS pixels.
inline constexpr double kPanelWidthCss = 660.0;
inline constexpr double kPanelMarginCss = 12.0;
inline constexpr double kPanelInitialHeightCss = 780.0;
inline constexpr double kPanelMinHeightCss = 300.0;
inline constexpr double kPanelMaxHeightCss = 2000.0;
// The panel never grows past the work area's height less this many physical pixels.
inline constexpr int32_t kPanelWorkAreaSlack = 16;
// A tray icon whose top is within this many pixels of the work area's top sits in a taskbar
// at the top of the screen.
inline constexpr int32_t kTopTaskbarTolerance = 4;

struct PanelPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PanelPoint&) const = default;
};

// A window rectangle as the window manager takes it: position and size.
struct PanelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PanelRect&) const = default;
};

// What the placement depends on, captured when the panel opens.
struct PanelPlacement {
  double scale = 1.0;             // physical pixels per CSS pixel
  PxRect work{0, 0, 1920, 1080};  // the chosen monitor's work area
  std::optional<PxRect> tray;     // the notification-area icon, when the shell told
};

// The page's reported content height limited to what the panel accepts. A value that is not a
// number leaves `current`.
double clamp_page_height(double reported, double current);

// The centre of the icon's rectangle (integer halves truncate).
PanelPoint tray_anchor(const PxRect& tray);

// The monitor the panel opens on: the first whose rectangle holds the anchor, else the first
// primary one, else the first one; none for an empty list.
std::optional<size_t> choose_panel_monitor(std::span<const MonitorInfo> monitors,
                                           PanelPoint anchor);

// The panel's window rectangle for a page of `page_height` CSS pixels. With the icon's
// rectangle the panel is centred on the icon within the side margins and stands on the work
// area's bottom edge, or hangs from its top when the taskbar is at the top; without it the
// panel takes the work area's bottom-right corner. A work area too narrow for the panel and
// both margins gets the panel centred on it, narrowed to the work area if need be, so it
// stays on its monitor.
PanelRect place_panel(const PanelPlacement& placement, double page_height);

}  // namespace glim
