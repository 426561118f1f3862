// The Win32 desktop adapter against real windows: what the scan filter gets to see of them,
// which of them become samples, the existence check, monitors, taskbars and the system facts.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/desktop_scan.hpp"
#include "app/fullscreen.hpp"
#include "app/taskbars.hpp"
#include "unit/win_test_windows.hpp"
#include "win/desktop_win32.hpp"

namespace glim {
namespace {

using testing::TestWindow;
using win::handle_id;

constexpr RECT kPlace{100, 120, 600, 520};  // 500 x 400
// The filter skips the program's own windows; the suite's windows stand in for another
// program's, so it asks as a process that owns none of them.
constexpr uint32_t kSomeOtherProcess = 0;

std::optional<DeskWindow> scan_one(HWND window) {
  return filter_window(win::read_window(window), kSomeOtherProcess);
}

TEST(Win32Desktop, ACaptionedWindowBecomesASample) {
  TestWindow w(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace);
  ASSERT_NE(w.get(), nullptr);
  testing::pump_messages();
  const RawWindow raw = win::read_window(w.get());
  EXPECT_TRUE(raw.visible);
  EXPECT_EQ(raw.process_id, GetCurrentProcessId());
  EXPECT_EQ(raw.class_name, "glimmet-test.window");
  const std::optional<DeskWindow> desk = scan_one(w.get());
  ASSERT_TRUE(desk);
  // The visible frame where DWM reports one, else the window rectangle.
  EXPECT_EQ(desk->rect.r - desk->rect.l, 500);
  const std::vector<MonitorInfo> none;
  EXPECT_TRUE(build_sample(*desk, 1.0, 0.0, none));
  // As the program itself sees it: its own window is never a sample.
  EXPECT_FALSE(filter_window(raw, GetCurrentProcessId()));
}

TEST(Win32Desktop, WindowsThatHoldNoSnow) {
  TestWindow tool(WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_TOOLWINDOW, kPlace);
  TestWindow hidden(WS_OVERLAPPEDWINDOW, 0, kPlace);
  TestWindow popup(WS_POPUP | WS_VISIBLE, 0, kPlace);  // no frame at all
  TestWindow click_through(WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_LAYERED | WS_EX_TRANSPARENT,
                           kPlace);
  TestWindow faint(WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_LAYERED, kPlace);
  TestWindow solid(WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_LAYERED, kPlace);
  TestWindow overlay(WS_POPUP | WS_VISIBLE | WS_THICKFRAME, WS_EX_NOACTIVATE | WS_EX_TOPMOST,
                     kPlace);
  TestWindow parent(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace);
  TestWindow child(WS_CHILD | WS_CAPTION | WS_VISIBLE, 0, {0, 0, 300, 200}, parent.get());
  ASSERT_TRUE(SetLayeredWindowAttributes(faint.get(), 0, 20, LWA_ALPHA));
  ASSERT_TRUE(SetLayeredWindowAttributes(solid.get(), 0, 200, LWA_ALPHA));
  testing::pump_messages();

  EXPECT_FALSE(scan_one(tool.get()));
  EXPECT_FALSE(scan_one(hidden.get()));
  EXPECT_FALSE(scan_one(popup.get()));
  EXPECT_FALSE(scan_one(click_through.get()));
  EXPECT_FALSE(scan_one(faint.get()));
  EXPECT_FALSE(scan_one(overlay.get()));
  EXPECT_FALSE(scan_one(child.get()));
  EXPECT_TRUE(scan_one(solid.get()));
  EXPECT_TRUE(scan_one(parent.get()));
}

TEST(Win32Desktop, EnumerationAndExistenceCheck) {
  TestWindow w(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace);
  TestWindow behind(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace);
  testing::pump_messages();
  win::Win32Desktop desktop;
  std::vector<RawWindow> windows;
  desktop.enumerate_windows(windows);
  const auto find = [&windows](HWND h) {
    return std::find_if(windows.begin(), windows.end(),
                        [h](const RawWindow& r) { return r.handle == handle_id(h); });
  };
  ASSERT_NE(find(w.get()), windows.end());
  ASSERT_NE(find(behind.get()), windows.end());

  EXPECT_TRUE(desktop.window_shows(handle_id(w.get())));
  ShowWindow(w.get(), SW_MINIMIZE);
  testing::pump_messages();
  EXPECT_FALSE(desktop.window_shows(handle_id(w.get())));
  const uint64_t gone = handle_id(behind.get());
  DestroyWindow(behind.get());
  EXPECT_FALSE(desktop.window_shows(gone));
  desktop.enumerate_windows(windows);
  EXPECT_EQ(find(reinterpret_cast<HWND>(gone)), windows.end());
}

TEST(Win32Desktop, MonitorsAndTheirDocks) {
  win::Win32Desktop desktop;
  std::vector<MonitorInfo> monitors = desktop.monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(),
                          [](const MonitorInfo& m) { return m.primary; }),
            1);
  for (const MonitorInfo& m : monitors) {
    EXPECT_GT(m.rect.r, m.rect.l);
    EXPECT_GT(m.rect.b, m.rect.t);
    EXPECT_GT(m.scale, 0.0);
  }
  sort_monitors(monitors);
  // Whatever taskbars the system reports, each monitor gets exactly one dock.
  const std::vector<Taskbar> taskbars = desktop.taskbars();
  for (const Taskbar& t : taskbars) {
    EXPECT_TRUE(IsWindowVisible(win::window_of(t.handle)));
    EXPECT_GT(t.rect.r, t.rect.l);
  }
  const auto docks =
      layout_docks(taskbars, desktop.taskbar_autohide(), monitors, primary_scale(monitors));
  EXPECT_EQ(docks.size(), monitors.size());
}

TEST(Win32Desktop, ForegroundOfTheProgramItselfCountsAsNone) {
  TestWindow w(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, kPlace);
  SetForegroundWindow(w.get());
  testing::pump_messages();
  win::Win32Desktop desktop;
  const ForegroundInfo fg = desktop.foreground();
  if (GetForegroundWindow() != w.get()) GTEST_SKIP() << "the system kept the focus elsewhere";
  EXPECT_TRUE(fg.exists);
  EXPECT_TRUE(fg.own_process);
  std::vector<MonitorInfo> monitors = desktop.monitors();
  EXPECT_TRUE(fullscreen_monitors(fg, monitors).empty());
}

TEST(Win32Desktop, SystemFacts) {
  win::Win32Desktop desktop;
  EXPECT_EQ(desktop.own_process_id(), GetCurrentProcessId());
  EXPECT_TRUE(desktop.cursor());
  EXPECT_TRUE(desktop.idle_milliseconds());
  EXPECT_TRUE(desktop.power_status());
  // Every Windows 10 and 11 names its build; the radius follows from it.
  const uint64_t build = win::read_windows_build();
  EXPECT_GT(build, 0u);
  EXPECT_EQ(desktop.window_corner_radius(), build >= 22000 ? 8.0 : 0.0);
  // Hooks come and go without harm, whether or not the system delivers their events.
  desktop.hook_window_events(Tracking::On);
  desktop.track_window_locations(Tracking::On);
  desktop.track_window_locations(Tracking::Off);
  desktop.hook_window_events(Tracking::Off);
}

}  // namespace
}  // namespace glim
