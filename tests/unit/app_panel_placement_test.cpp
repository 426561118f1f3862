// The panel's placement beside the tray icon, its monitor and the page-height clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "app/panel_placement.hpp"

namespace glim {

void PrintTo(const PanelRect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

struct PlaceCase {
  const char* name;
  PanelPlacement placement;
  double page_height;
  PanelRect want;
};

const PxRect kBottomWork{0, 0, 1920, 1032};  // taskbar along the bottom
const PxRect kTopWork{0, 40, 1920, 1080};    // taskbar along the top

TEST(PanelPlacement, Table) {
  const PlaceCase cases[] = {
      {"no tray: bottom-right corner of the work area",
       {1.0, kBottomWork, std::nullopt},
       780,
       {1248, 240, 660, 780}},
      {"centred on the icon",
       {1.0, kBottomWork, PxRect{900, 1040, 924, 1064}},
       780,
       {582, 240, 660, 780}},
      {"icon near the right edge: held inside the right margin",
       {1.0, kBottomWork, PxRect{1880, 1040, 1904, 1064}},
       780,
       {1248, 240, 660, 780}},
      {"icon near the left edge: held inside the left margin",
       {1.0, kBottomWork, PxRect{10, 1040, 34, 1064}},
       780,
       {12, 240, 660, 780}},
      {"taskbar at the top: hangs below the work area's top",
       {1.0, kTopWork, PxRect{900, 8, 924, 32}},
       780,
       {582, 52, 660, 780}},
      {"icon top just under the tolerance counts as the top",
       {1.0, kTopWork, PxRect{900, 43, 924, 67}},
       500,
       {582, 52, 660, 500}},
      {"icon top at the tolerance counts as the bottom",
       {1.0, kTopWork, PxRect{900, 44, 924, 68}},
       500,
       {582, 568, 660, 500}},
      {"scale 1.5: the height meets the work area and the top floor",
       {1.5, kBottomWork, std::nullopt},
       780,
       {912, 9, 990, 1016}},
      {"halves round away from zero", {1.5, kBottomWork, std::nullopt}, 301, {912, 562, 990, 452}},
      {"the margin truncates toward zero",
       {1.1, kBottomWork, std::nullopt},
       500,
       {1181, 469, 726, 550}},
      {"a monitor left of the primary",
       {1.0, PxRect{-1920, 0, 0, 1040}, std::nullopt},
       780,
       {-672, 248, 660, 780}},
      {"too narrow for the margins: centred on the work area",
       {1.0, PxRect{0, 0, 670, 1040}, PxRect{600, 1040, 624, 1064}},
       780,
       {5, 248, 660, 780}},
      {"narrower than the panel: narrowed to the work area",
       {1.0, PxRect{100, 0, 740, 480}, std::nullopt},
       780,
       {100, 6, 640, 464}},
      {"work area shorter than the slack: an empty panel, never a negative one",
       {1.0, PxRect{0, 0, 1920, 10}, std::nullopt},
       780,
       {1248, 6, 660, 0}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(place_panel(c.placement, c.page_height), c.want) << c.name;
  }
}

TEST(PanelPlacement, HugeScaleStaysInRange) {
  const PanelRect r = place_panel({1e12, kBottomWork, std::nullopt}, 2000);
  EXPECT_LE(r.width, 1920);
  EXPECT_GE(r.height, 0);
  EXPECT_LE(r.height, 1032 - 16);
}

TEST(PanelPageHeight, ClampedThenLimitedByTheWorkArea) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double reported, current, want;
  } const cases[] = {{5000, 780, 2000}, {100, 780, 300}, {640, 780, 640}, {nan, 512, 512}};
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_page_height(c.reported, c.current), c.want) << c.reported;
  }
  // 2000 CSS pixels on a 1032-pixel work area: the work area's height less 16.
  EXPECT_EQ(place_panel({1.0, kBottomWork, std::nullopt}, clamp_page_height(5000, 780)).height,
            1016);
}

TEST(PanelMonitor, AnchorPrimaryFirstOrNone) {
  std::vector<MonitorInfo> monitors(2);
  monitors[0].rect = {0, 0, 1920, 1080};
  monitors[1].rect = {1920, 0, 3840, 1080};
  monitors[1].primary = true;
  EXPECT_EQ(choose_panel_monitor(monitors, {100, 100}), 0u);
  EXPECT_EQ(choose_panel_monitor(monitors, {1920, 1079}), 1u);  // left and top edges inside
  EXPECT_EQ(choose_panel_monitor(monitors, {3840, 10}), 1u);    // right edge outside: primary
  monitors[1].primary = false;
  EXPECT_EQ(choose_panel_monitor(monitors, {-5, -5}), 0u);  // no primary: the first
  EXPECT_EQ(choose_panel_monitor({}, {0, 0}), std::nullopt);
}

TEST(PanelMonitor, TrayAnchorIsTheCentre) {
  EXPECT_EQ(tray_anchor({1800, 1040, 1825, 1065}), (PanelPoint{1812, 1052}));
  EXPECT_EQ(tray_anchor({-25, -3, 0, 0}), (PanelPoint{-12, -1}));  // truncates toward zero
}

}  // namespace
}  // namespace glim
