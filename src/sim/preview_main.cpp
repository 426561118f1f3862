// glimmet-preview: the program on Linux. The real App runs on a simulated desktop of two
// monitors with application windows and a taskbar. With a display it opens a window in which
// the fake windows can be dragged, resized, maximised, minimised and closed, the taskbar snow
// scrubbed and snowballs grabbed and thrown; keys run the snow actions. With --headless it
// plays a scripted scene in virtual time and writes PNG frames; with --headless and
// --panel-port it runs in real time and serves the control panel to a browser instead.
// The panel opens in the default browser from the O key or the snowflake at the taskbar's
// right end; its page comes from the build (web/panel.html) or --panel-page.
//
//   glimmet-preview [--monitors 1|2] [--debug] [--demo] [--stay-awake] [--verbose]
//                   [--screenshot FILE] [--panel-port N] [--panel-page FILE]
//   glimmet-preview --headless [--seconds N] [--out DIR] [--every S] ...
//   glimmet-preview --headless --panel-port N [--seconds N] [--panel-page FILE]
//   glimmet-preview --diagnose [--no-open] [--monitors 1|2]
#include <SDL.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/events.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/pacing.hpp"
#include "app/panic.hpp"
#include "bridge/panel_bridge.hpp"
#include "bridge/panel_status.hpp"
#include "sim/headless_run.hpp"
#include "sim/live_run.hpp"
#include "linux/media_engine_sdl.hpp"
#include "linux/clock_steady.hpp"
#include "sim/preview_rig.hpp"

namespace {

using namespace glim;

constexpr const char* kHelp =
    "keys: P plow   S shake   B burst   M snowman   N new window   G full-screen game\n"
    "      Space snow on/off   O control panel (in the browser)   Esc or Q quit\n"
    "      J music play/pause   , and . previous and next track\n"
    "mouse: drag title bars and the bottom-right grip, buttons minimise/maximise/close,\n"
    "       taskbar buttons restore, scrub the taskbar snow sideways to roll a snowball,\n"
    "       grab a snowball and throw it, stack three for a snowman\n";

struct Options {
  bool headless = false;
  bool diagnose = false;
  bool no_open = false;
  HeadlessOptions run;
  int monitors = 2;
  bool verbose = false;
  std::string screenshot;  // the window's last picture, written at exit
  std::optional<uint16_t> panel_port;
#ifdef GLIM_PANEL_PAGE_FILE
  std::string panel_page = GLIM_PANEL_PAGE_FILE;
#else
  std::string panel_page = "web/panel.html";
#endif
};

bool parse_double(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end && *end == '\0' && std::isfinite(out);
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    double v = 0.0;
    if (a == "--diagnose") {
      o.diagnose = true;
    } else if (a == "--no-open") {
      o.no_open = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--debug" || a == "--demo" || a == "--stay-awake") {
      // Read by the App from the command line.
    } else if (a == "--seconds" && has_value && parse_double(argv[i + 1], v) && v > 0 && v < 3600) {
      o.run.seconds = v;
      o.run.seconds_given = true;
      ++i;
    } else if (a == "--every" && has_value && parse_double(argv[i + 1], v) && v >= 0.01) {
      o.run.every = v;
      ++i;
    } else if (a == "--screenshot" && has_value) {
      o.screenshot = argv[++i];
    } else if (a == "--panel-port" && has_value && parse_double(argv[i + 1], v) && v >= 0 &&
               v <= 65535 && v == std::floor(v)) {
      o.panel_port = static_cast<uint16_t>(v);
      ++i;
    } else if (a == "--panel-page" && has_value) {
      o.panel_page = argv[++i];
    } else if (a == "--out" && has_value) {
      o.run.out = argv[++i];
    } else if (a == "--monitors" && has_value &&
               (std::string_view(argv[i + 1]) == "1" || std::string_view(argv[i + 1]) == "2")) {
      o.monitors = argv[++i][0] - '0';
    } else if (a == "--help" || a == "-h") {
      std::printf(
          "glimmet-preview [--monitors 1|2] [--debug] [--demo] [--stay-awake] [--verbose]\n"
          "                [--screenshot FILE] [--panel-port N] [--panel-page FILE]\n"
          "glimmet-preview --headless [--seconds N] [--out DIR] [--every S]\n"
          "glimmet-preview --headless --panel-port N [--seconds N] [--panel-page FILE]\n"
          "glimmet-preview --diagnose [--no-open] [--monitors 1|2]\n\n%s",
          kHelp);
      std::exit(0);
    } else {
      std::fprintf(stderr, "glimmet-preview: bad argument: %s (try --help)\n", argv[i]);
      return false;
    }
  }
  o.run.monitors = o.monitors;
  o.run.verbose = o.verbose;
  return true;
}

// The one-second timer and the frame timer on SDL's event queue. Waiting blocks in SDL until
// an event arrives or the frame timer's next firing is due.
constexpr Sint32 kSecondTimerEvent = 0;  // codes of the registered user event
constexpr Sint32 kPanelMessageEvent = 1;
constexpr Sint32 kMusicEvent = 2;  // data1: the engine event code
constexpr Sint32 kFadeTimerEvent = 3;

class SdlFrameTimer final : public FrameTimer {
 public:
  explicit SdlFrameTimer(Clock& clock) : clock_(&clock) {}
  void arm(double interval) override {
    interval_ = interval;
    next_fire_ = clock_->now() + interval;
  }
  void cancel() override { interval_ = 0.0; }
  Wake wait(WaitFor what) override {
    const bool with_timer = what == WaitFor::MessageOrTimer;
    if (!with_timer || interval_ <= 0.0) {
      SDL_WaitEvent(nullptr);
      return Wake::Message;
    }
    const double now = clock_->now();
    if (next_fire_ > now) {
      const int ms = static_cast<int>(std::ceil((next_fire_ - now) * 1000.0));
      if (SDL_WaitEventTimeout(nullptr, ms) == 1) return Wake::Message;
    }
    const double after = clock_->now();
    while (next_fire_ <= after) next_fire_ += interval_;
    return Wake::Timer;
  }

 private:
  Clock* clock_;
  double interval_ = 0.0;
  double next_fire_ = 0.0;
};

Uint32 g_user_event = 0;

Uint32 push_second_timer(Uint32 interval, void*) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kSecondTimerEvent;
  SDL_PushEvent(&e);
  return interval;
}

Uint32 push_fade_timer(Uint32 interval, void*) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kFadeTimerEvent;
  SDL_PushEvent(&e);
  return interval;
}

// The music's 33 ms fade timer on SDL's timer thread.
class SdlFadeTimer final : public FadeTimer {
 public:
  ~SdlFadeTimer() override { stop(); }
  void start() override {
    if (id_ == 0) id_ = SDL_AddTimer(kFadeTickMs, push_fade_timer, nullptr);
  }
  void stop() override {
    if (id_ != 0) SDL_RemoveTimer(id_);
    id_ = 0;
  }

 private:
  SDL_TimerID id_ = 0;
};

// Engine events reach the loop the way WM_APP + 21 reaches the Windows message window.
void push_music_event(int64_t code) {
  SDL_Event e{};
  e.type = g_user_event;
  e.user.code = kMusicEvent;
  e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(code));
  SDL_PushEvent(&e);
}

class PreviewWindow {
 public:
  PreviewWindow(PreviewRig& rig, Clock& clock) : rig_(&rig), clock_(&clock) {}
  ~PreviewWindow();
  bool open();
  void handle(const SDL_Event& e);
  void present_if_dirty();
  // The simulated desktop itself changed: its picture is painted again.
  void desktop_changed() {
    backdrop_dirty_ = true;
    dirty_ = true;
  }
  bool save_picture(const std::string& file) const {
    return canvas_ && cairo_surface_write_to_png(canvas_, file.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  int32_t to_desktop_x(int x) const { return bounds_.l + static_cast<int32_t>(x / view_); }
  int32_t to_desktop_y(int y) const { return bounds_.t + static_cast<int32_t>(y / view_); }
  void pointer_moved(int x, int y);
  void pointer_down(int x, int y, int clicks);
  void pointer_up();
  void key(SDL_Keycode k);
  void update_cursor();

  enum class Drag { None, Move, Resize };
  PreviewRig* rig_;
  Clock* clock_;
  SDL_Window* window_ = nullptr;
  cairo_surface_t* backdrop_ = nullptr;  // the desktop without snow, at the window's size
  cairo_surface_t* canvas_ = nullptr;    // backdrop plus overlays
  SDL_Surface* canvas_view_ = nullptr;   // the same pixels as an SDL surface
  bool backdrop_dirty_ = true;
  PxRect bounds_;
  double view_ = 1.0;
  int width_ = 0, height_ = 0;
  bool dirty_ = true;
  uint64_t last_commits_ = 0;
  Drag drag_ = Drag::None;
  uint64_t drag_handle_ = 0;
  int32_t grab_x_ = 0, grab_y_ = 0;
  bool overlay_pressed_ = false;
  double last_input_ = 0.0;
  SDL_SystemCursor shown_cursor_ = SDL_SYSTEM_CURSOR_ARROW;
  SDL_Cursor* cursor_ = nullptr;
};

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
    post_event(Event::of(WindowChange::Location));
    desktop_changed();
  } else if (drag_ == Drag::Resize) {
    if (const SimWindow* w = rig_->desktop.find(drag_handle_)) {
      rig_->desktop.resize_to(drag_handle_, dx - w->rect.l + grab_x_, dy - w->rect.t + grab_y_);
      post_event(Event::of(WindowChange::Location));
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
  auto window_event = [](WindowChange change) { post_event(Event::of(change)); };
  switch (hit.part) {
    case SimDesktop::Part::None: window_event(WindowChange::Foreground); break;
    case SimDesktop::Part::Close:
      d.close(hit.handle);
      window_event(WindowChange::Destroyed);
      window_event(WindowChange::Foreground);
      break;
    case SimDesktop::Part::Minimize:
      d.minimize(hit.handle);
      window_event(WindowChange::Minimized);
      break;
    case SimDesktop::Part::Maximize:
      d.toggle_maximize(hit.handle);
      window_event(WindowChange::Shown);
      break;
    case SimDesktop::Part::Title:
    case SimDesktop::Part::Grip:
      d.raise(hit.handle);
      window_event(WindowChange::Foreground);
      if (hit.part == SimDesktop::Part::Title && clicks >= 2) {
        d.toggle_maximize(hit.handle);
        window_event(WindowChange::Shown);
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
      window_event(WindowChange::Foreground);
      break;
    case SimDesktop::Part::Tray: rig_->app->open_panel(); return;
    case SimDesktop::Part::TaskbarButton:
      if (w && w->minimized) {
        d.restore(hit.handle);
        window_event(WindowChange::Restored);
      } else if (!d.windows().empty() && d.windows().front().handle == hit.handle) {
        d.minimize(hit.handle);
        window_event(WindowChange::Minimized);
      } else {
        d.raise(hit.handle);
      }
      window_event(WindowChange::Foreground);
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
    PreviewRig::post_panel_message(std::string(R"({"cmd":"action","name":")") + name + "\"}");
  };
  SimDesktop& d = rig_->desktop;
  switch (k) {
    case SDLK_p: action("plow"); break;
    case SDLK_s: action("shake"); break;
    case SDLK_b: action("burst"); break;
    case SDLK_m: action("snowman"); break;
    case SDLK_j: PreviewRig::post_panel_message(R"({"cmd":"music","op":"toggle"})"); break;
    case SDLK_PERIOD: PreviewRig::post_panel_message(R"({"cmd":"music","op":"next"})"); break;
    case SDLK_COMMA: PreviewRig::post_panel_message(R"({"cmd":"music","op":"prev"})"); break;
    case SDLK_SPACE:
      PreviewRig::post_panel_message(rig_->app->settings().snowing
                                         ? R"({"cmd":"set","key":"snowing","value":false})"
                                         : R"({"cmd":"set","key":"snowing","value":true})");
      break;
    case SDLK_n: {
      static int n = 0;
      ++n;
      const int32_t x = 200 + (n * 97) % 900, y = 120 + (n * 61) % 400;
      const uint32_t colours[] = {0x8a3b12, 0x0f6b5c, 0x5b4b9a, 0x7a1d3c};
      d.open("Window " + std::to_string(n), {x, y, x + 620, y + 420}, colours[n % 4]);
      post_event(Event::of(WindowChange::Shown));
      post_event(Event::of(WindowChange::Foreground));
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
      post_event(Event::of(WindowChange::Foreground));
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

int run_window(const Options& o) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "glimmet-preview: no display (%s); try --headless\n", SDL_GetError());
    return 1;
  }
  g_user_event = SDL_RegisterEvents(1);
  SteadyClock clock;
  int code = 0;
  PanelBridgeOptions bridge_options;
  bridge_options.page = read_panel_page(o.panel_page);
  bridge_options.port = o.panel_port.value_or(0);
  bridge_options.browser = BrowserLaunch::OnOpen;
  bridge_options.link_file = panel_link_file();
  bridge_options.open_browser = [](std::string_view file) { native_system().shell_open(file); };
  bridge_options.log = [](std::string_view line) { log_line(line); };
  bridge_options.wake = [] {
    SDL_Event e{};
    e.type = g_user_event;
    e.user.code = kPanelMessageEvent;
    SDL_PushEvent(&e);
  };
  const bool with_panel = !bridge_options.page.empty();
  PanelBridge bridge(std::move(bridge_options));
  if (with_panel) {
    if (const auto started = bridge.start(); !started.ok()) {
      std::fprintf(stderr, "glimmet-preview: %s\n", started.error().text.c_str());
    }
  }
  {
    SdlMediaEngine media(push_music_event);
    SdlFadeTimer fade_timer;
    PreviewRig rig(clock, o.monitors, o.verbose, with_panel ? &bridge : nullptr, &media,
                   &fade_timer);
    PreviewWindow window(rig, clock);
    if (!window.open()) {
      std::fprintf(stderr, "glimmet-preview: cannot open a window: %s\n", SDL_GetError());
      code = 1;
    } else {
      std::printf("%s", kHelp);
      std::fflush(stdout);
      const SDL_TimerID second = SDL_AddTimer(1000, push_second_timer, nullptr);
      SdlFrameTimer timer(clock);
      FrameScheduler scheduler(timer, clock.now());
      double next_status = 0.0;
      for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) window.handle(e);
        bridge.drain([](std::string text) { PreviewRig::post_panel_message(text); });
        rig.dispatch();
        if (clock.now() >= next_status) {
          bridge.set_status(world_status_json(*rig.app));
          next_status = clock.now() + 0.1;
        }
        if (rig.app->quit_requested()) break;
        window.present_if_dirty();
        scheduler.step(*rig.app);
      }
      SDL_RemoveTimer(second);
      if (!o.screenshot.empty() && !window.save_picture(o.screenshot)) {
        std::fprintf(stderr, "glimmet-preview: cannot write %s\n", o.screenshot.c_str());
      }
    }
    rig.app->shutdown();
  }
  bridge.stop();
  SDL_Quit();
  return code;
}

// "--diagnose": the preview has no running instance to ask, so it starts the App on the
// simulated desktop, lets two seconds pass in virtual time (the overlays are made, a window
// opens and its event arrives) and writes the report the running program would.
int run_diagnose(const Options& o) {
  ManualClock clock;
  PreviewRig rig(clock, o.monitors, o.verbose);
  for (int second = 0; second < 2; ++second) {
    if (second == 1) {
      rig.desktop.open("Diagnosis", {200, 120, 700, 420}, 0x305080);
      post_event(Event::of(WindowChange::Shown));
    }
    for (int frame = 0; frame < 30; ++frame) {
      clock.t += 1.0 / 30.0;
      rig.dispatch();
      if (rig.app->frame_interval() != kNoFrames) rig.app->tick();
    }
    rig.app->handle_event(Event::of(EventKind::SecondTimer));
  }
  // No shutdown: asking for a report must not change the preview's stored snow.
  const Result<std::filesystem::path> written = rig.app->write_diagnosis(!o.no_open);
  if (!written) {
    std::fprintf(stderr, "glimmet-preview: diagnosis: %s\n", written.error().text.c_str());
    return 1;
  }
  std::printf("%s\n", path_to_utf8(*written).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  install_panic_hook(native_system(), process_log());
  if (o.diagnose) return run_diagnose(o);
  if (o.headless && o.panel_port) {
    LiveOptions live;
    live.seconds = o.run.seconds_given ? o.run.seconds : 0.0;
    live.monitors = o.monitors;
    live.verbose = o.verbose;
    live.panel_port = *o.panel_port;
    live.panel_page = o.panel_page;
    return run_live(live);
  }
  return o.headless ? run_headless(o.run) : run_window(o);
}
