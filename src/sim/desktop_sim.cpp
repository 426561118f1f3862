/*
 * Simulates a desktop in memory: one or two monitors, a stack of windows kept topmost first in
 * `windows_`, a foreground window and an optional fullscreen game. Window operations reorder or
 * edit that stack. enumerate_windows, taskbars and foreground report the stack as RawWindow,
 * Taskbar and ForegroundInfo records, hit maps a point to the part under it, and paint draws
 * everything with Cairo. hit and paint lay out the taskbar buttons, tray and title-bar buttons the
 * same way, so a change to one needs the same change in the other.
 */
#include "sim/desktop_sim.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/desktop_scan.hpp"

namespace glim {
namespace {

constexpr double kCornerRadius = 8.0;
constexpr uint32_t kPopup = 0x80000000;

// Splits 0xRRGGBB into Cairo's 0..1 channels.
void set_rgb(cairo_t* cr, uint32_t rgb, double a = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, a);
}

// Starts a new path so the shape never joins an earlier one, then adds four quarter arcs clockwise
// from the top-left corner. An r of 0 gives square corners.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_arc(cr, x + w - r, y + r, r, 1.5 * std::numbers::pi, 2 * std::numbers::pi);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 0.5 * std::numbers::pi);
  cairo_arc(cr, x + r, y + h - r, r, 0.5 * std::numbers::pi, std::numbers::pi);
  cairo_close_path(cr);
}

// Half-open: the right and bottom edges lie outside.
bool contains(const PxRect& r, int32_t x, int32_t y) {
  return r.l <= x && x < r.r && r.t <= y && y < r.b;
}

}  // namespace

SimDesktop::SimDesktop(int monitors) {
  // The first monitor's work area stops kTaskbarHeight above its bottom to leave room for
  // taskbar_rect. The second monitor has no taskbar, so its work area is the whole monitor.
  monitors_.push_back({1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080 - kTaskbarHeight}, 1.0, true});
  if (monitors >= 2) {
    monitors_.push_back({2, {1920, 180, 3520, 1080}, {1920, 180, 3520, 1080}, 1.25, false});
  }
  // Each open puts its window on top, so the last one opened ends topmost and in the foreground.
  open("Notes", {140, 240, 860, 760}, 0x2b579a);
  open("Browser", {620, 330, 1460, 930}, 0x3c3c3c);
  open("Chat", {1240, 120, 1740, 520}, 0x6b2fa0);
  if (monitors >= 2) open("Music", {2160, 420, 3100, 900}, 0x1d7a4a);
  foreground_ = windows_.front().handle;
}

std::optional<size_t> SimDesktop::index_of(uint64_t handle) const {
  for (size_t i = 0; i < windows_.size(); ++i) {
    if (windows_[i].handle == handle) return i;
  }
  return std::nullopt;
}

SimWindow* SimDesktop::find(uint64_t handle) {
  const auto i = index_of(handle);
  return i ? &windows_[*i] : nullptr;
}

uint64_t SimDesktop::open(const std::string& title, PxRect rect, uint32_t colour) {
  SimWindow w;
  w.handle = next_handle_++;
  w.title = title;
  w.rect = rect;
  w.restore = rect;
  w.colour = colour;
  windows_.insert(windows_.begin(), w);
  foreground_ = w.handle;
  return w.handle;
}

void SimDesktop::close(uint64_t handle) {
  if (const auto i = index_of(handle)) windows_.erase(windows_.begin() + static_cast<long>(*i));
  if (game_ == handle) game_.reset();
  // The topmost window that is not minimised becomes the foreground; if there is none, the
  // foreground stays empty.
  if (foreground_ == handle) {
    foreground_.reset();
    for (const SimWindow& w : windows_) {
      if (!w.minimized) {
        foreground_ = w.handle;
        break;
      }
    }
  }
}

void SimDesktop::raise(uint64_t handle) {
  const auto i = index_of(handle);
  if (!i) return;
  // Copied before the erase, because the erase invalidates references into the vector.
  SimWindow w = windows_[*i];
  windows_.erase(windows_.begin() + static_cast<long>(*i));
  windows_.insert(windows_.begin(), w);
  foreground_ = handle;
}

void SimDesktop::move_to(uint64_t handle, int32_t x, int32_t y) {
  SimWindow* w = find(handle);
  if (!w) return;
  const int32_t width = w->rect.r - w->rect.l, height = w->rect.b - w->rect.t;
  // Clearing zoomed means a later toggle_maximize saves this rect as the one to restore.
  w->rect = {x, y, x + width, y + height};
  w->zoomed = false;
}

void SimDesktop::resize_to(uint64_t handle, int32_t width, int32_t height) {
  SimWindow* w = find(handle);
  if (!w) return;
  // Keeps the top-left corner fixed and enforces a minimum size: asking for 50 x 50 gives 160 x
  // 100.
  w->rect.r = w->rect.l + std::max(width, 160);
  w->rect.b = w->rect.t + std::max(height, 100);
  w->zoomed = false;
}

void SimDesktop::minimize(uint64_t handle) {
  if (SimWindow* w = find(handle)) w->minimized = true;
  // No other window takes the foreground, so foreground() reports the desktop until a window is
  // raised.
  if (foreground_ == handle) foreground_.reset();
}

void SimDesktop::restore(uint64_t handle) {
  if (SimWindow* w = find(handle)) w->minimized = false;
  raise(handle);
}

void SimDesktop::toggle_maximize(uint64_t handle) {
  SimWindow* w = find(handle);
  if (!w) return;
  if (w->zoomed) {
    w->rect = w->restore;
    w->zoomed = false;
  } else {
    w->restore = w->rect;
    // Fills the work area of the monitor that holds the window's centre; on the first monitor this
    // stops above the taskbar.
    w->rect = monitor_of(w->rect).work;
    w->zoomed = true;
  }
}

uint64_t SimDesktop::open_fullscreen_game(size_t monitor) {
  // An index past the end picks the last monitor. The game covers the whole monitor, including the
  // taskbar area.
  const MonitorInfo& m = monitors_.at(std::min(monitor, monitors_.size() - 1));
  game_ = open("Game", m.rect, 0x000000);
  return *game_;
}

const MonitorInfo& SimDesktop::monitor_of(const PxRect& r) const {
  // {1800, 200, 2200, 600} has its centre at (2000, 400), which is on the second monitor when
  // there is one. A centre that is off every monitor falls back to the first.
  const int32_t cx = r.l + (r.r - r.l) / 2, cy = r.t + (r.b - r.t) / 2;
  for (const MonitorInfo& m : monitors_) {
    if (contains(m.rect, cx, cy)) return m;
  }
  return monitors_.front();
}

void SimDesktop::enumerate_windows(std::vector<RawWindow>& out) {
  out.clear();
  for (const SimWindow& w : windows_) {
    // Windows are reported topmost first, all visible, with one process id and class. A minimised
    // window is marked iconic, not left out.
    RawWindow r;
    r.handle = w.handle;
    r.visible = true;
    r.iconic = w.minimized;
    r.zoomed = w.zoomed;
    if (w.handle == game_) {
      r.style = kPopup;
      r.ex_style = style::kExAppWindow;
    } else {
      r.style = style::kCaption | style::kThickFrame;
    }
    r.process_id = kAppPid;
    r.cloaked = false;
    r.class_name = "SimApp";
    r.frame_bounds = w.rect;
    r.window_rect = w.rect;
    out.push_back(std::move(r));
  }
  // The shell's own windows come last in z-order and are filtered out by class.
  RawWindow bar;
  bar.handle = 0xba5e;
  bar.visible = true;
  bar.style = kPopup;
  bar.ex_style = style::kExToolWindow | style::kExTopmost;
  bar.process_id = 3;
  bar.class_name = "Shell_TrayWnd";
  bar.window_rect = taskbar_rect();
  out.push_back(bar);
}

bool SimDesktop::window_shows(uint64_t handle) {
  const SimWindow* w = find(handle);
  return w && !w->minimized;
}

PxRect SimDesktop::taskbar_rect() const {
  const PxRect& m = monitors_.front().rect;
  return {m.l, m.b - kTaskbarHeight, m.r, m.b};
}

std::vector<Taskbar> SimDesktop::taskbars() {
  return {Taskbar{0xba5e, taskbar_rect(), monitors_.front().handle}};
}

ForegroundInfo SimDesktop::foreground() {
  ForegroundInfo f;
  const SimWindow* w = foreground_ ? find(*foreground_) : nullptr;
  if (!w) {
    f.exists = true;  // the desktop itself
    f.class_name = "Progman";
    return f;
  }
  f.exists = true;
  f.class_name = "SimApp";
  // The game window reports notification state 3, and every other window reports 1.
  f.notification_state = game_ == w->handle ? 3 : 1;
  f.monitor = monitor_of(w->rect).handle;
  f.rect = w->rect;
  return f;
}

SimDesktop::Hit SimDesktop::hit(int32_t x, int32_t y) const {
  const PxRect bar = taskbar_rect();
  // The taskbar is tested first because it is painted over the windows.
  if (contains(bar, x, y)) {
    // The tray is the kTrayIcon-wide strip ending 8 pixels before the bar's right edge, where
    // paint draws the snowflake.
    if (x >= bar.r - kTrayIcon - 8 && x < bar.r - 8) return {Part::Tray, 0};
    // Buttons are centred on the bar, one per window, bottom-most window first: with four windows
    // the first starts 2 * kTaskbarButton left of centre. A point past the buttons hits nothing.
    int32_t bx =
        bar.l + (bar.r - bar.l) / 2 - static_cast<int32_t>(windows_.size()) * kTaskbarButton / 2;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it, bx += kTaskbarButton) {
      if (x >= bx && x < bx + kTaskbarButton) return {Part::TaskbarButton, it->handle};
    }
    return {};
  }
  // Windows are tested front to back, so the topmost window under the point wins.
  for (const SimWindow& w : windows_) {
    if (w.minimized || !contains(w.rect, x, y)) continue;
    if (w.handle == game_) return {Part::Client, w.handle};
    if (y < w.rect.t + kTitleHeight) {
      const int32_t from_right = w.rect.r - x;
      // Title-bar buttons are counted from the right edge, each kButtonWidth wide: close, then
      // maximise, then minimise, matching paint.
      if (from_right < kButtonWidth) return {Part::Close, w.handle};
      if (from_right < 2 * kButtonWidth) return {Part::Maximize, w.handle};
      if (from_right < 3 * kButtonWidth) return {Part::Minimize, w.handle};
      return {Part::Title, w.handle};
    }
    if (x >= w.rect.r - kGripSize && y >= w.rect.b - kGripSize) return {Part::Grip, w.handle};
    return {Part::Client, w.handle};
  }
  return {};
}

PxRect SimDesktop::bounds() const { return *monitor_bounds(monitors_); }

void SimDesktop::paint(cairo_t* cr) const {
  const PxRect all = bounds();
  cairo_save(cr);
  // Overlay coordinates start at the top-left of all monitors. With two monitors, the strip above
  // the second (x from 1920, y below 180) keeps the dark background.
  cairo_translate(cr, -all.l, -all.t);
  cairo_set_source_rgb(cr, 0.02, 0.02, 0.03);
  cairo_paint(cr);
  for (const MonitorInfo& m : monitors_) {
    const PxRect& r = m.rect;
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, r.t, 0, r.b);
    cairo_pattern_add_color_stop_rgb(sky, 0.0, 0.05, 0.10, 0.22);
    cairo_pattern_add_color_stop_rgb(sky, 1.0, 0.16, 0.24, 0.40);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, r.l, r.t, r.r - r.l, r.b - r.t);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
  }
  // Windows are painted back to front, so higher windows cover lower ones.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    const SimWindow& w = *it;
    if (w.minimized) continue;
    const double x = w.rect.l, y = w.rect.t, width = w.rect.r - w.rect.l,
                 height = w.rect.b - w.rect.t;
    if (w.handle == game_) {
      cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
      cairo_rectangle(cr, x, y, width, height);
      cairo_fill(cr);
      set_rgb(cr, 0xe04040);
      cairo_arc(cr, x + width / 2, y + height / 2, 60, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
      continue;
    }
    const double r = w.zoomed ? 0.0 : kCornerRadius;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // The shadow is offset 3 right and 6 down, in 35% black.
    rounded_rect(cr, x + 3, y + 6, width, height, r);
    cairo_fill(cr);
    set_rgb(cr, 0xf3f3f3);
    rounded_rect(cr, x, y, width, height, r);
    cairo_fill(cr);
    cairo_save(cr);
    rounded_rect(cr, x, y, width, height, r);
    // Clipping to the rounded body also rounds the title bar's top corners. The restore at the end
    // of each window drops the clip.
    cairo_clip(cr);
    set_rgb(cr, w.colour);
    cairo_rectangle(cr, x, y, width, kTitleHeight);
    cairo_fill(cr);
    // Minimise, maximise and close.
    const double by = y + kTitleHeight / 2.0;
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgb(cr, 1, 1, 1);
    const double cx = x + width - kButtonWidth / 2.0;
    cairo_move_to(cr, cx - 5, by - 5);
    cairo_line_to(cr, cx + 5, by + 5);
    cairo_move_to(cr, cx + 5, by - 5);
    cairo_line_to(cr, cx - 5, by + 5);
    cairo_rectangle(cr, cx - kButtonWidth - 5, by - 5, 10, 10);
    cairo_move_to(cr, cx - 2 * kButtonWidth - 5, by + 0.5);
    cairo_line_to(cr, cx - 2 * kButtonWidth + 5, by + 0.5);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, x + 12, by + 5);
    cairo_show_text(cr, w.title.c_str());
    set_rgb(cr, 0xd0d0d0);
    // Placeholder lines sit every 18 pixels and stop 16 pixels above the bottom. At ly = 318, fmod
    // gives 0.66, so the line is 0.714 of the window width.
    for (double ly = y + kTitleHeight + 20; ly < y + height - 16; ly += 18) {
      cairo_rectangle(cr, x + 18, ly, width * (0.45 + 0.4 * std::fmod(ly * 0.37, 1.0)), 6);
    }
    cairo_fill(cr);
    set_rgb(cr, 0xa0a0a0);
    // Three diagonal strokes mark the grip in the bottom-right corner.
    for (int i = 1; i <= 3; ++i) {
      cairo_move_to(cr, x + width - 3 * i - 2, y + height - 3);
      cairo_line_to(cr, x + width - 3, y + height - 3 * i - 2);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  const PxRect bar = taskbar_rect();
  set_rgb(cr, 0x202a36, 0.97);
  cairo_rectangle(cr, bar.l, bar.t, bar.r - bar.l, bar.b - bar.t);
  cairo_fill(cr);
  double bx = bar.l + (bar.r - bar.l) / 2.0 - windows_.size() * kTaskbarButton / 2.0;
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it, bx += kTaskbarButton) {
    // A black colour, such as the game's, is shown grey.
    set_rgb(cr, it->colour == 0 ? 0x808080 : it->colour);
    rounded_rect(cr, bx + 8, bar.t + 10, kTaskbarButton - 16, kTaskbarHeight - 20, 4);
    cairo_fill(cr);
    if (!it->minimized) {
      set_rgb(cr, 0x8fb3ff);
      cairo_rectangle(cr, bx + 16, bar.b - 6, kTaskbarButton - 32, 3);
      cairo_fill(cr);
    }
  }
  // The tray icon: a small six-armed snowflake.
  const double cx = bar.r - 8 - kTrayIcon / 2.0, cy = (bar.t + bar.b) / 2.0;
  set_rgb(cr, 0xffffff);
  cairo_set_line_width(cr, 2.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Six spokes of 9 pixels each, 60 degrees apart.
  for (int i = 0; i < 6; ++i) {
    const double a = i * std::numbers::pi / 3.0;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + 9 * std::cos(a), cy + 9 * std::sin(a));
  }
  cairo_stroke(cr);
  // Undoes the translation made at the start.
  cairo_restore(cr);
}

}  // namespace glim
