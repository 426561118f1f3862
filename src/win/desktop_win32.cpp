/*
 * Reads the Win32 desktop into the portable types the app layer consumes: monitors with their work
 * areas and scale, top-level windows with the attributes the scan filter checks, taskbars, the
 * foreground window, cursor, idle time and power state. Win32Desktop keeps one handle list that
 * every enumeration reuses, and it owns the WinEvent hooks, which turn system window events into
 * events posted for the UI thread's loop. The group of window-event hooks and the single location
 * hook are switched on and off separately, and the destructor switches both off.
 */
#include "win/desktop_win32.hpp"

// windows.h first: the shell and DWM headers build on it.
#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include "app/events.hpp"
#include "app/windows_build.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

// GetClassNameW counts the terminator in this limit, so a class name of 128 or more units comes
// back cut to 127.
constexpr int kClassNameUnits = 128;
constexpr size_t kEnumerationCapacity = 256;
// The effective DPI divided by this gives the monitor scale: 144 DPI gives 1.5 and 96 gives 1.0.
constexpr double kBaseDpi = 96.0;
// Secondary taskbars beyond this many mean something is wrong; stop looking.
constexpr int kMaxTaskbars = 64;

PxRect px_rect(const RECT& r) {
  return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
          static_cast<int32_t>(r.bottom)};
}

std::optional<PxRect> window_rect(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return std::nullopt;
  return px_rect(r);
}

// Returning TRUE keeps EnumWindows going until every top-level window is listed; this callback
// only collects handles, and the windows are read afterwards.
BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // A monitor whose info cannot be read is skipped, but returning TRUE lets the enumeration go on
  // to the other monitors.
  if (!GetMonitorInfoW(monitor, &mi)) return TRUE;
  MonitorInfo info;
  info.handle = reinterpret_cast<uintptr_t>(monitor);
  info.rect = px_rect(mi.rcMonitor);
  info.work = px_rect(mi.rcWork);
  info.primary = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT dpi_x = 0, dpi_y = 0;
  // If the DPI query fails or reports 0, scale keeps whatever MonitorInfo starts with, so nothing
  // is ever divided by zero.
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0) {
    info.scale = dpi_x / kBaseDpi;
  }
  reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(info);
  return TRUE;
}

std::optional<uint64_t> monitor_of(HWND window) {
  // With MONITOR_DEFAULTTONULL, a window that lies on no monitor yields null and is reported as
  // having no monitor, rather than being given the nearest one.
  HMONITOR m = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
  if (m == nullptr) return std::nullopt;
  return reinterpret_cast<uintptr_t>(m);
}

// Window-event hooks: out of context, so the callbacks run on this (the UI) thread from
// its message loop.
void CALLBACK on_window_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                              DWORD, DWORD) {
  // Only events about the window object itself count; events for parts such as carets or scroll
  // bars carry another object or child id.
  if (window == nullptr || object != OBJID_WINDOW || child != CHILDID_SELF) return;
  if (event == EVENT_SYSTEM_MOVESIZESTART || event == EVENT_SYSTEM_MOVESIZEEND) {
    // Move-size start posts 1 and end posts 0; this happens before the root test, so a drag is
    // reported even for a window that is not a root.
    post_event(Event::of(EventKind::MoveSize, event == EVENT_SYSTEM_MOVESIZESTART ? 1 : 0));
    return;
  }
  // Child windows are dropped so that only top-level windows produce window changes; event codes
  // that window_change_of does not map are dropped as well.
  if (GetAncestor(window, GA_ROOT) != window) return;
  if (const std::optional<WindowChange> change = window_change_of(event)) {
    post_event(Event::of(*change));
  }
}

void CALLBACK on_location_change(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                                 DWORD) {
  // There is no root test here, unlike on_window_event, so a child window's move also posts a
  // Location change.
  if (window == nullptr || object != OBJID_WINDOW || child != CHILDID_SELF) return;
  post_event(Event::of(WindowChange::Location));
}

// WINEVENT_SKIPOWNPROCESS keeps this program's own windows from raising events; a null return
// means the system refused the hook.
HWINEVENTHOOK hook(DWORD first, DWORD last, WINEVENTPROC callback) {
  return SetWinEventHook(first, last, nullptr, callback, 0, 0,
                         WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
}

}  // namespace

std::optional<WindowChange> window_change_of(DWORD event) {
  switch (event) {
    case EVENT_SYSTEM_FOREGROUND: return WindowChange::Foreground;
    case EVENT_OBJECT_LOCATIONCHANGE: return WindowChange::Location;
    case EVENT_OBJECT_SHOW: return WindowChange::Shown;
    case EVENT_OBJECT_HIDE: return WindowChange::Hidden;
    case EVENT_OBJECT_DESTROY: return WindowChange::Destroyed;
    case EVENT_SYSTEM_MINIMIZESTART: return WindowChange::Minimized;
    case EVENT_SYSTEM_MINIMIZEEND: return WindowChange::Restored;
    case EVENT_OBJECT_CLOAKED: return WindowChange::Cloaked;
    case EVENT_OBJECT_UNCLOAKED: return WindowChange::Uncloaked;
    default: return std::nullopt;
  }
}

std::string class_name_of(HWND window) {
  wchar_t buffer[kClassNameUnits];
  // n is the count of units copied, without the terminator; 0 means the call failed and gives an
  // empty name.
  const int n = GetClassNameW(window, buffer, kClassNameUnits);
  if (n <= 0) return {};
  return to_utf8(std::wstring_view(buffer, static_cast<size_t>(n)));
}

RawWindow read_window(HWND window) {
  RawWindow w;
  w.handle = handle_id(window);
  w.visible = IsWindowVisible(window) != FALSE;
  w.iconic = IsIconic(window) != FALSE;
  if (!w.visible || w.iconic) return w;  // the filter's first test already drops it
  w.zoomed = IsZoomed(window) != FALSE;
  w.style = static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE));
  w.ex_style = static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  w.process_id = pid;
  DWORD cloaked = 0;
  // If DWM refuses the query, cloaked keeps the default from RawWindow.
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked))) {
    w.cloaked = cloaked != 0;
  }
  if ((w.ex_style & WS_EX_LAYERED) != 0) {
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
    // Flags and alpha are stored only when the query succeeds; a window drawn through
    // UpdateLayeredWindow makes this call fail, which leaves the defaults.
    if (GetLayeredWindowAttributes(window, &key, &alpha, &flags)) {
      w.layered_flags = flags;
      w.layered_alpha = alpha;
    }
  }
  w.class_name = class_name_of(window);
  RECT frame{};
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) {
    w.frame_bounds = px_rect(frame);
  }
  w.window_rect = window_rect(window);
  return w;
}

uint64_t read_windows_build() {
  wchar_t buffer[64] = {};
  // The size is given in bytes, so RegGetValueW may fill all 64 wide units, the terminator
  // included.
  DWORD bytes = sizeof buffer;
  const LSTATUS s =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                   L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, buffer, &bytes);
  // Any registry failure reports build 0, and window_corner_radius_for_build receives that 0
  // unchanged.
  if (s != ERROR_SUCCESS) return 0;
  return parse_windows_build(to_utf8(buffer));
}

// Reserving space up front keeps a typical enumeration from reallocating the reused list.
Win32Desktop::Win32Desktop() { handles_.reserve(kEnumerationCapacity); }

// Both kinds of hook are removed before the object goes away, so no callback stays registered
// after it.
Win32Desktop::~Win32Desktop() {
  track_window_locations(Tracking::Off);
  hook_window_events(Tracking::Off);
}

uint32_t Win32Desktop::own_process_id() { return GetCurrentProcessId(); }

std::vector<MonitorInfo> Win32Desktop::monitors() {
  std::vector<MonitorInfo> list;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

void Win32Desktop::enumerate_windows(std::vector<RawWindow>& out) {
  out.clear();
  handles_.clear();
  // A failed enumeration leaves what it collected; the world then misses the rest.
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&handles_));
  // Windows are read only after EnumWindows returns, which keeps the callback to a single push; a
  // window closed in the meantime is read through a dead handle, and each of its reads falls back
  // to its default.
  for (HWND h : handles_) out.push_back(read_window(h));
}

bool Win32Desktop::window_shows(uint64_t handle) {
  HWND w = window_of(handle);
  // IsWindow is tested first, so the handle of a destroyed window answers false.
  return IsWindow(w) && IsWindowVisible(w) && !IsIconic(w);
}

std::vector<Taskbar> Win32Desktop::taskbars() {
  std::vector<Taskbar> list;
  auto add = [&list](HWND bar) {
    if (!IsWindowVisible(bar)) return;
    const std::optional<PxRect> r = window_rect(bar);
    if (!r) return;
    list.push_back({handle_id(bar), *r, monitor_of(bar)});
  };
  // The primary taskbar comes first in the list, followed by the secondary ones in the order
  // FindWindowExW finds them.
  if (HWND primary = FindWindowW(L"Shell_TrayWnd", nullptr)) add(primary);
  HWND after = nullptr;
  for (int i = 0; i < kMaxTaskbars; ++i) {
    // Passing the previous result as `after` continues the search past it, so each secondary
    // taskbar is found only once.
    after = FindWindowExW(nullptr, after, L"Shell_SecondaryTrayWnd", nullptr);
    if (after == nullptr) break;
    add(after);
  }
  return list;
}

bool Win32Desktop::taskbar_autohide() {
  APPBARDATA data{};
  data.cbSize = sizeof data;
  return (SHAppBarMessage(ABM_GETSTATE, &data) & ABS_AUTOHIDE) != 0;
}

ForegroundInfo Win32Desktop::foreground() {
  ForegroundInfo fg;
  HWND window = GetForegroundWindow();
  // Without a foreground window, fg keeps its defaults and exists stays false.
  if (window == nullptr) return fg;
  fg.exists = true;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  fg.own_process = pid == GetCurrentProcessId();
  if (fg.own_process) return fg;  // nothing else is consulted
  fg.class_name = class_name_of(window);
  QUERY_USER_NOTIFICATION_STATE state{};
  if (SUCCEEDED(SHQueryUserNotificationState(&state)))
    fg.notification_state = static_cast<int>(state);
  fg.monitor = monitor_of(window);
  fg.rect = window_rect(window);
  return fg;
}

std::optional<CursorPos> Win32Desktop::cursor() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  return CursorPos{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
}

std::optional<uint32_t> Win32Desktop::idle_milliseconds() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  if (!GetLastInputInfo(&info)) return std::nullopt;
  // Unsigned subtraction keeps the result right across a wrap: with the tick at 5 after wrapping
  // and dwTime at 0xFFFFFFF0, the result is 21 milliseconds.
  return static_cast<uint32_t>(GetTickCount() - info.dwTime);  // wraps like the tick count
}

double Win32Desktop::window_corner_radius() {
  return window_corner_radius_for_build(read_windows_build());
}

std::optional<PowerStatus> Win32Desktop::power_status() {
  SYSTEM_POWER_STATUS s{};
  if (!GetSystemPowerStatus(&s)) return std::nullopt;
  PowerStatus p;
  // ACLineStatus 0 means offline; both 1 and the unknown value 255 count as not on battery.
  p.on_battery = s.ACLineStatus == 0;
  p.energy_saver = s.Reserved1 == 1;  // SystemStatusFlag: battery saver is on
  return p;
}

void Win32Desktop::hook_window_events(Tracking tracking) {
  const bool on = tracking == Tracking::On;
  // Every hook from an earlier call is removed first, so switching on twice never doubles the
  // hooks.
  for (HWINEVENTHOOK h : hooks_) UnhookWinEvent(h);
  hooks_.clear();
  if (!on) return;
  // Each pair is an inclusive range of events; the destroy-to-hide range also delivers
  // EVENT_OBJECT_SHOW, whose code lies between the two.
  const DWORD ranges[][2] = {
      {EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND},
      {EVENT_SYSTEM_MOVESIZESTART, EVENT_SYSTEM_MOVESIZEEND},
      {EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND},
      {EVENT_OBJECT_DESTROY, EVENT_OBJECT_HIDE},
      {EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED},
  };
  for (const auto& r : ranges) {
    // A refused hook is simply absent: the scan's own rate still keeps the caps current.
    if (HWINEVENTHOOK h = hook(r[0], r[1], on_window_event)) hooks_.push_back(h);
  }
}

void Win32Desktop::track_window_locations(Tracking tracking) {
  const bool on = tracking == Tracking::On;
  // Switching on while already on, or off while already off, does nothing.
  if (on && location_hook_ == nullptr) {
    location_hook_ =
        hook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, on_location_change);
  } else if (!on && location_hook_ != nullptr) {
    UnhookWinEvent(location_hook_);
    location_hook_ = nullptr;
  }
}

}  // namespace glim::win
