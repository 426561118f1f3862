#include "sim/preview_window.hpp"

#include <algorithm>

#include "app/events.hpp"
#include "app/host_skeleton.hpp"

namespace glim {
namespace {

constexpr Sint32 kSecondTimerEvent = 0;  // codes of the registered user event
constexpr Sint32 kPanelMessageEvent = 1;
constexpr Sint32 kMusicEvent = 2;  // data1: the engine event code
constexpr Sint32 kFadeTimerEvent = 3;

Uint32 g_user_event = 0;

Uint32 push_fade_timer(Uint32 interval, void*) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kFadeTimerEvent;
  SDL_PushEvent(&e);
  return interval;
}

}  // namespace

void register_preview_events() { g_user_event = SDL_RegisterEvents(1); }

Uint32 push_second_timer(Uint32 interval, void*) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kSecondTimerEvent;
  SDL_PushEvent(&e);
  return interval;
}

// Engine events reach the loop the way WM_APP + 21 reaches the Windows message window.
void push_music_event(int64_t code) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kMusicEvent;
  e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(code));
  SDL_PushEvent(&e);
}

void SdlFadeTimer::start() {
  if (id_ == 0) id_ = SDL_AddTimer(kFadeTickMs, push_fade_timer, nullptr);
}

void SdlFadeTimer::stop() {
  if (id_ != 0) SDL_RemoveTimer(id_);
  id_ = 0;
}

PreviewWindow::~PreviewWindow() {
  if (cursor_) SDL_FreeCursor(cursor_);
  if (canvas_view_) SDL_FreeSurface(canvas_view_);
  if (canvas_) cairo_surface_destroy(canvas_);
  if (backdrop_) cairo_surface_destroy(backdrop_);
  if (window_) SDL_DestroyWindow(window_);
}

bool PreviewWindow::open() {
  bounds_ = rig_->desktop.bounds();
  const double dw = bounds_.r - bounds_.l, dh = bounds_.b - bounds_.t;
  SDL_Rect usable{0, 0, 1600, 900};
  SDL_GetDisplayUsableBounds(0, &usable);
  view_ = std::min({1.0, (usable.w - 40) / dw, (usable.h - 80) / dh});
  width_ = static_cast<int>(dw * view_);
  height_ = static_cast<int>(dh * view_);
  window_ = SDL_CreateWindow("glimmet preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width_, height_, SDL_WINDOW_SHOWN);
  if (!window_) return false;
  backdrop_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  canvas_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(backdrop_) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(canvas_) != CAIRO_STATUS_SUCCESS) {
    return false;
  }
  canvas_view_ = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(canvas_), width_, height_, 32,
      cairo_image_surface_get_stride(canvas_), SDL_PIXELFORMAT_ARGB8888);
  return canvas_view_ != nullptr;
}

// Blits into the window's own surface: no renderer, so no texture upload through a software
// GL stack on displays without a GPU.
void PreviewWindow::present_if_dirty() {
  if (rig_->overlays.commits() != last_commits_) {
    last_commits_ = rig_->overlays.commits();
    dirty_ = true;
  }
  if (!dirty_) return;
  dirty_ = false;
  if (backdrop_dirty_) {
    backdrop_dirty_ = false;
    cairo_t* cr = cairo_create(backdrop_);
    cairo_scale(cr, view_, view_);
    rig_->desktop.paint(cr);
    cairo_destroy(cr);
  }
  cairo_t* cr = cairo_create(canvas_);
  cairo_set_source_surface(cr, backdrop_, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, view_, view_);
  rig_->overlays.compose(cr, bounds_.l, bounds_.t, clock_->now());
  cairo_destroy(cr);
  cairo_surface_flush(canvas_);
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (screen == nullptr) return;
  SDL_BlitSurface(canvas_view_, nullptr, screen, nullptr);
  SDL_UpdateWindowSurface(window_);
}

void PreviewWindow::update_cursor() {
  SDL_SystemCursor want = SDL_SYSTEM_CURSOR_ARROW;
  switch (rig_->overlays.cursor()) {
    case CursorShape::Hand: want = SDL_SYSTEM_CURSOR_HAND; break;
    case CursorShape::SizeAll: want = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case CursorShape::Normal: break;
  }
  if (want == shown_cursor_ && cursor_) return;
  if (cursor_) SDL_FreeCursor(cursor_);
  cursor_ = SDL_CreateSystemCursor(want);
  SDL_SetCursor(cursor_);
  shown_cursor_ = want;
}

void PreviewWindow::pointer_moved(int x, int y) {
  const int32_t dx = to_desktop_x(x), dy = to_desktop_y(y);
  rig_->desktop.set_cursor({dx, dy});
  if (drag_ == Drag::Move) {
    rig_->desktop.move_to(drag_handle_, dx - grab_x_, dy - grab_y_);
    post_event(Event::of(EventKind::WindowEvent, win_event::kLocationChange));
    desktop_changed();
  } else if (drag_ == Drag::Resize) {
    if (const SimWindow* w = rig_->desktop.find(drag_handle_)) {
      rig_->desktop.resize_to(drag_handle_, dx - w->rect.l + grab_x_, dy - w->rect.t + grab_y_);
      post_event(Event::of(EventKind::WindowEvent, win_event::kLocationChange));
      desktop_changed();
    }
  }
}

void PreviewWindow::pointer_down(int x, int y, int clicks) {
  const int32_t dx = to_desktop_x(x), dy = to_desktop_y(y);
  if (rig_->overlays.takes_pointer(dx, dy)) {
    overlay_pressed_ = true;
    post_event(Event::of(EventKind::PointerDown));
    return;
  }
  SimDesktop& d = rig_->desktop;
  const SimDesktop::Hit hit = d.hit(dx, dy);
  const SimWindow* w = d.find(hit.handle);
  auto window_event = [](uint32_t id) { post_event(Event::of(EventKind::WindowEvent, id)); };
  switch (hit.part) {
    case SimDesktop::Part::None: window_event(win_event::kForeground); break;
    case SimDesktop::Part::Close:
      d.close(hit.handle);
      window_event(win_event::kObjectDestroy);
      window_event(win_event::kForeground);
      break;
    case SimDesktop::Part::Minimize:
      d.minimize(hit.handle);
      window_event(win_event::kMinimizeStart);
      break;
    case SimDesktop::Part::Maximize:
      d.toggle_maximize(hit.handle);
      window_event(win_event::kObjectShow);
      break;
    case SimDesktop::Part::Title:
    case SimDesktop::Part::Grip:
      d.raise(hit.handle);
      window_event(win_event::kForeground);
      if (hit.part == SimDesktop::Part::Title && clicks >= 2) {
        d.toggle_maximize(hit.handle);
        window_event(win_event::kObjectShow);
        break;
      }
      drag_ = hit.part == SimDesktop::Part::Title ? Drag::Move : Drag::Resize;
      drag_handle_ = hit.handle;
      if (drag_ == Drag::Move) {
        grab_x_ = dx - w->rect.l;
        grab_y_ = dy - w->rect.t;
      } else {
        grab_x_ = w->rect.r - dx;
        grab_y_ = w->rect.b - dy;
      }
      post_event(Event::of(EventKind::MoveSize, 1));
      break;
    case SimDesktop::Part::Client:
      d.raise(hit.handle);
      window_event(win_event::kForeground);
      break;
    case SimDesktop::Part::Tray: rig_->app->open_panel(); return;
    case SimDesktop::Part::TaskbarButton:
      if (w && w->minimized) {
        d.restore(hit.handle);
        window_event(win_event::kMinimizeEnd);
      } else if (!d.windows().empty() && d.windows().front().handle == hit.handle) {
        d.minimize(hit.handle);
        window_event(win_event::kMinimizeStart);
      } else {
        d.raise(hit.handle);
      }
      window_event(win_event::kForeground);
      break;
  }
  desktop_changed();
}

void PreviewWindow::pointer_up() {
  if (drag_ != Drag::None) {
    drag_ = Drag::None;
    post_event(Event::of(EventKind::MoveSize, 0));
  }
  if (overlay_pressed_) {
    overlay_pressed_ = false;
    post_event(Event::of(EventKind::PointerUp));
  }
}

void PreviewWindow::key(SDL_Keycode k) {
  auto action = [](const char* name) {
    post_web_message(std::string(R"({"cmd":"action","name":")") + name + "\"}");
  };
  SimDesktop& d = rig_->desktop;
  switch (k) {
    case SDLK_p: action("plow"); break;
    case SDLK_s: action("shake"); break;
    case SDLK_b: action("burst"); break;
    case SDLK_m: action("snowman"); break;
    case SDLK_j: post_web_message(R"({"cmd":"music","op":"toggle"})"); break;
    case SDLK_PERIOD: post_web_message(R"({"cmd":"music","op":"next"})"); break;
    case SDLK_COMMA: post_web_message(R"({"cmd":"music","op":"prev"})"); break;
    case SDLK_SPACE:
      post_web_message(rig_->app->settings().snowing
                           ? R"({"cmd":"set","key":"snowing","value":false})"
                           : R"({"cmd":"set","key":"snowing","value":true})");
      break;
    case SDLK_n: {
      static int n = 0;
      ++n;
      const int32_t x = 200 + (n * 97) % 900, y = 120 + (n * 61) % 400;
      const uint32_t colours[] = {0x8a3b12, 0x0f6b5c, 0x5b4b9a, 0x7a1d3c};
      d.open("Window " + std::to_string(n), {x, y, x + 620, y + 420}, colours[n % 4]);
      post_event(Event::of(EventKind::WindowEvent, win_event::kObjectShow));
      post_event(Event::of(EventKind::WindowEvent, win_event::kForeground));
      desktop_changed();
      break;
    }
    case SDLK_g: {
      bool closed = false;
      for (const SimWindow& w : d.windows()) {
        if (w.title == "Game") {
          d.close(w.handle);
          closed = true;
          break;
        }
      }
      if (!closed) d.open_fullscreen_game(d.monitors().size() - 1);
      post_event(Event::of(EventKind::WindowEvent, win_event::kForeground));
      desktop_changed();
      break;
    }
    case SDLK_o: rig_->app->open_panel(); break;
    case SDLK_ESCAPE:
    case SDLK_q: post_event(Event::of(EventKind::CloseRequested)); break;
    default: break;
  }
}

void PreviewWindow::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: post_event(Event::of(EventKind::CloseRequested)); break;
    case SDL_MOUSEMOTION: pointer_moved(e.motion.x, e.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) pointer_down(e.button.x, e.button.y, e.button.clicks);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) pointer_up();
      break;
    case SDL_KEYDOWN: key(e.key.keysym.sym); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE && drag_ == Drag::None && !overlay_pressed_) {
        rig_->desktop.set_cursor({-10000, -10000});
      }
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) desktop_changed();
      break;
    default:
      if (e.type == g_user_event && e.user.code == kSecondTimerEvent) {
        post_event(Event::of(EventKind::SecondTimer));
      } else if (e.type == g_user_event && e.user.code == kMusicEvent) {
        post_event(Event::of(EventKind::MusicEvent,
                             static_cast<int64_t>(reinterpret_cast<intptr_t>(e.user.data1))));
      } else if (e.type == g_user_event && e.user.code == kFadeTimerEvent) {
        post_event(Event::of(EventKind::FadeTimer));
      }
      break;
  }
  if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN) {
    last_input_ = clock_->now();
  }
  const double idle = (clock_->now() - last_input_) * 1000.0;
  rig_->desktop.set_idle_ms(static_cast<uint32_t>(std::min(idle, 4e9)));
  update_cursor();
}

void push_panel_wake() {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kPanelMessageEvent;
  SDL_PushEvent(&e);
}

}  // namespace glim
