// glimmet-x11: the program on the user's own X11 desktop. Snow falls in one transparent,
// click-through overlay per monitor and lands on the real windows and panels that the window
// manager reports. It needs a compositing manager: without one, X cannot show transparent
// windows, and the program says so and stops.
//
// The control panel is the real panel page, served on loopback to the user's browser as in
// the preview: --panel opens it at once, --panel-port N only serves it (on port N, 0 for any
// free one); either prints its address. Music plays through SDL audio.
//
//   glimmet-x11 [--debug] [--demo] [--stay-awake] [--verbose]
//               [--panel] [--panel-port N] [--panel-page FILE]
//   glimmet-x11 --diagnose [--no-open]
//
// --diagnose: there is no running instance to ask, so the program runs on its own for a few
// seconds (overlays made, window events seen) and then writes the report the running program
// would, and leaves without saving.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/events.hpp"
#include "app/file_store.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/pacing.hpp"
#include "app/panic.hpp"
#include "app/ports.hpp"
#include "app/store.hpp"
#include "bridge/panel_bridge.hpp"
#include "bridge/panel_status.hpp"
#include "linux/media_engine_sdl.hpp"
#include "linux/clock_steady.hpp"
#include "x11/diagnosis_source_x11.hpp"
#include "x11/loop_wake.hpp"
#include "x11/desktop_x11.hpp"
#include "x11/overlay_host_x11.hpp"
#include "x11/xlib.hpp"

namespace {

using namespace glim;

constexpr const char* kUsage =
    "glimmet-x11 [--debug] [--demo] [--stay-awake] [--verbose]\n"
    "            [--panel] [--panel-port N] [--panel-page FILE]\n"
    "glimmet-x11 --diagnose [--no-open]\n";

struct Options {
  bool verbose = false;
  bool open_panel = false;             // --panel
  std::optional<uint16_t> panel_port;  // serve the panel (--panel or --panel-port)
  std::string panel_page = GLIM_PANEL_PAGE_FILE;
  bool diagnose = false;
  bool no_open = false;
};

// How long "--diagnose" lets the program run before it writes the report.
constexpr double kDiagnoseAfter = 3.0;

// A window that vanished between two requests is normal on a live desktop; nothing an
// X error can tell us here is worth dying for.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int g_signal_pipe[2] = {-1, -1};
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &byte, 1);
}

// A window move is one burst of configure events; it has ended once they stop this long.
constexpr double kMoveQuiet = 0.25;

// The loop's one place to wait: the X connection, the signal pipe, the wake pipe (panel
// commands, music events), the one-second timer, the music's fade timer and the frame timer.
class X11FrameTimer final : public FrameTimer {
 public:
  X11FrameTimer(Display* d, Clock& clock, int wake_fd) : d_(d), clock_(&clock), wake_fd_(wake_fd) {
    next_second_ = clock.now() + 1.0;
  }
  void arm(double interval) override {
    interval_ = interval;
    next_fire_ = clock_->now() + interval;
  }
  void cancel() override { interval_ = 0.0; }
  // Also wakes for the end of a window move.
  void wake_at(double t) { extra_ = t; }
  // The fade timer's ticks, as FadeTimer events.
  void set_fading(bool on) {
    if (on && next_fade_ > 0.0) return;
    next_fade_ = on ? clock_->now() + kFadeTick : 0.0;
  }

  Wake wait(WaitFor what) override {
    const bool with_timer = what == WaitFor::MessageOrTimer;
    XFlush(d_);
    if (XPending(d_) > 0) return Wake::Message;
    const double now = clock_->now();
    double until = next_second_;
    const bool timed = with_timer && interval_ > 0.0;
    if (timed) until = std::min(until, next_fire_);
    if (extra_ > 0.0) until = std::min(until, extra_);
    if (next_fade_ > 0.0) until = std::min(until, next_fade_);
    const int ms = until <= now ? 0 : static_cast<int>(std::ceil((until - now) * 1000.0));
    pollfd fds[3] = {
        {ConnectionNumber(d_), POLLIN, 0}, {g_signal_pipe[0], POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int n = poll(fds, 3, ms);
    if (n > 0 && (fds[1].revents & POLLIN)) {
      char buf[16];
      [[maybe_unused]] const ssize_t r = read(g_signal_pipe[0], buf, sizeof buf);
      post_event(Event::of(EventKind::CloseRequested));
      return Wake::Message;
    }
    const double after = clock_->now();
    if (next_fade_ > 0.0 && after >= next_fade_) {
      while (next_fade_ <= after) next_fade_ += kFadeTick;
      post_event(Event::of(EventKind::FadeTimer));
      return Wake::Message;
    }
    if (after >= next_second_) {
      while (next_second_ <= after) next_second_ += 1.0;
      post_event(Event::of(EventKind::SecondTimer));
      return Wake::Message;
    }
    if (extra_ > 0.0 && after >= extra_) {
      extra_ = 0.0;
      return Wake::Message;
    }
    if (n > 0) return Wake::Message;
    if (!timed || after < next_fire_) return Wake::Message;
    while (next_fire_ <= after) next_fire_ += interval_;
    return Wake::Timer;
  }

 private:
  static constexpr double kFadeTick = kFadeTickMs / 1000.0;
  Display* d_;
  Clock* clock_;
  int wake_fd_;
  double next_fade_ = 0.0;  // 0: the fade timer is stopped
  double interval_ = 0.0;
  double next_fire_ = 0.0;
  double next_second_ = 0.0;
  double extra_ = 0.0;
};

class X11FadeTimer final : public FadeTimer {
 public:
  explicit X11FadeTimer(X11FrameTimer& timer) : timer_(&timer) {}
  void start() override { timer_->set_fading(true); }
  void stop() override { timer_->set_fading(false); }

 private:
  X11FrameTimer* timer_;
};

void post_panel_message(std::string text) {
  Event e = Event::of(EventKind::WebMessage);
  e.text = std::move(text);
  post_event(std::move(e));
}

// Turns X events into the App's events.
class EventPump {
 public:
  EventPump(Display* d, const x11::Atoms& atoms, x11::X11Desktop& desktop,
            x11::X11Overlays& overlays, Clock& clock, X11FrameTimer& timer, int randr_event_base)
      : d_(d),
        atoms_(&atoms),
        desktop_(&desktop),
        overlays_(&overlays),
        clock_(&clock),
        timer_(&timer),
        randr_base_(randr_event_base),
        root_(DefaultRootWindow(d)) {
    workarea_ = XInternAtom(d, "_NET_WORKAREA", False);
  }

  void drain() {
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      handle(e);
    }
    // The burst of configure events of a move has ended.
    if (moving_ && clock_->now() - last_configure_ >= kMoveQuiet) {
      moving_ = false;
      timer_->wake_at(0.0);
      post_event(Event::of(EventKind::MoveSize, 0));
    }
  }

 private:
  static void window_event(WindowChange change) { post_event(Event::of(change)); }

  void handle(const XEvent& e) {
    switch (e.type) {
      case ButtonPress:
        if (e.xbutton.button == Button1 && overlays_->owns(e.xbutton.window)) {
          post_event(Event::of(EventKind::PointerDown));
        }
        break;
      case ButtonRelease:
        if (e.xbutton.button == Button1 && overlays_->owns(e.xbutton.window)) {
          post_event(Event::of(EventKind::PointerUp));
        }
        break;
      case PropertyNotify:
        if (e.xproperty.window != root_) {
          desktop_->forget_properties(e.xproperty.window);
          break;
        }
        if (e.xproperty.atom == atoms_->active_window) {
          window_event(WindowChange::Foreground);
        } else if (e.xproperty.atom == atoms_->client_list_stacking ||
                   e.xproperty.atom == atoms_->client_list) {
          window_event(WindowChange::Shown);
        } else if (e.xproperty.atom == workarea_) {
          post_event(Event::of(EventKind::DisplayChanged));
        }
        break;
      case ConfigureNotify:
        if (e.xconfigure.window == root_) {
          post_event(Event::of(EventKind::DisplayChanged));
        } else if (e.xconfigure.event == root_ && !overlays_->owns(e.xconfigure.window)) {
          last_configure_ = clock_->now();
          if (!moving_) {
            moving_ = true;
            post_event(Event::of(EventKind::MoveSize, 1));
          }
          timer_->wake_at(last_configure_ + kMoveQuiet);
          window_event(WindowChange::Location);
        }
        break;
      case Expose:
        if (e.xexpose.count == 0 && overlays_->owns(e.xexpose.window)) {
          overlays_->exposed(e.xexpose.window);
        }
        break;
      case MapNotify:
        if (!overlays_->owns(e.xmap.window)) window_event(WindowChange::Shown);
        break;
      case UnmapNotify:
        if (!overlays_->owns(e.xunmap.window)) window_event(WindowChange::Hidden);
        break;
      case DestroyNotify:
        desktop_->forget_properties(e.xdestroywindow.window);
        if (!overlays_->owns(e.xdestroywindow.window)) window_event(WindowChange::Destroyed);
        break;
      default:
        if (overlays_->take_event(e) || desktop_->take_event(e)) break;
        if (randr_base_ >= 0 && e.type == randr_base_ + RRScreenChangeNotify) {
          XRRUpdateConfiguration(const_cast<XEvent*>(&e));
          post_event(Event::of(EventKind::DisplayChanged));
        }
        break;
    }
  }

  Display* d_;
  const x11::Atoms* atoms_;
  x11::X11Desktop* desktop_;
  x11::X11Overlays* overlays_;
  Clock* clock_;
  X11FrameTimer* timer_;
  int randr_base_;
  Window root_;
  Atom workarea_;
  bool moving_ = false;
  double last_configure_ = 0.0;
};

int fail_with(std::string_view message) {
  log_line(message);
  std::fprintf(stderr, "glimmet-x11: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

int run(const Options& o) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return fail_with("cannot open the X display (is DISPLAY set?)");
  XSetErrorHandler(ignore_x_error);
  const int screen = DefaultScreen(d);
  const x11::Atoms atoms(d, screen);
  if (XGetSelectionOwner(d, atoms.cm_s0) == x11::kNone) {
    XCloseDisplay(d);
    return fail_with(
        "no compositing manager is running, so transparent windows cannot be shown; "
        "start one (for example your desktop's compositor, picom or xcompmgr) and try again");
  }
  int randr_base = -1, randr_error = 0;
  if (XRRQueryExtension(d, &randr_base, &randr_error)) {
    XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask);
  } else {
    randr_base = -1;
  }

  x11::LoopWake wake;
  if (const auto opened = wake.open(); !opened.ok()) {
    XCloseDisplay(d);
    return fail_with(opened.error().text);
  }
  PanelBridgeOptions bridge_options;
  if (o.panel_port) {
    bridge_options.page = read_panel_page(o.panel_page);
    if (bridge_options.page.empty()) {
      XCloseDisplay(d);
      return fail_with("cannot read the panel page " + o.panel_page);
    }
  }
  bridge_options.port = o.panel_port.value_or(0);
  bridge_options.browser = o.open_panel ? BrowserLaunch::OnOpen : BrowserLaunch::Never;
  bridge_options.link_file = panel_link_file();
  bridge_options.open_browser = [](std::string_view file) { native_system().shell_open(file); };
  bridge_options.log = [](std::string_view line) { log_line(line); };
  bridge_options.wake = [&wake] { wake.wake(); };
  const std::string link_file = bridge_options.link_file.string();
  PanelBridge bridge(std::move(bridge_options));
  if (o.panel_port) {
    if (const auto started = bridge.start(); !started.ok()) {
      XCloseDisplay(d);
      return fail_with(started.error().text);
    }
    // No way in is printed: the link lives in a file only the user can read.
    std::printf("panel: %s\npanel link file: %s\n", bridge.address().c_str(), link_file.c_str());
    std::fflush(stdout);
  }

  int exit_code = 0;
  {
    SteadyClock clock;
    X11FrameTimer timer(d, clock, wake.fd());
    X11FadeTimer fade_timer(timer);
    SdlMediaEngine media([&wake](int64_t code) { wake.post_music_event(code); });
    x11::X11Desktop desktop(d, atoms);
    x11::X11Overlays overlays(d, clock);
    if (!overlays.has_argb_visual()) {
      XCloseDisplay(d);
      return fail_with(
          "the X server offers no 32-bit visual, so transparent windows cannot be shown");
    }
    FileStore store(Store(native_system(), process_log()));
    AppPorts ports;
    ports.system = &native_system();
    ports.clock = &clock;
    ports.desktop = &desktop;
    ports.overlays = &overlays;
    ports.store = &store;
    ports.panel = o.panel_port ? &bridge : nullptr;
    ports.media = &media;
    ports.fade_timer = &fade_timer;
    x11::X11Diagnosis diagnosis(d, atoms, overlays, o.panel_port.has_value());
    ports.diagnosis = &diagnosis;
    const auto say = [verbose = o.verbose](std::string_view line) {
      log_line(line);
      if (verbose) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
    ports.log = say;
    const AppOptions options =
        AppOptions::from_arguments(native_system().command_line_arguments(), debug_logging());
    App app(std::move(ports), options);

    if (o.open_panel) app.open_panel();
    EventPump pump(d, atoms, desktop, overlays, clock, timer, randr_base);
    FrameScheduler scheduler(timer, clock.now());
    double next_status = 0.0;
    double next_present_stats = clock.now() + kFrameStatsInterval;
    const double diagnose_at = clock.now() + kDiagnoseAfter;
    for (;;) {
      pump.drain();
      wake.take();
      bool messages = false;
      bridge.drain([&messages](std::string text) {
        messages = true;
        post_panel_message(std::move(text));
      });
      while (auto e = take_event()) app.handle_event(*e);
      if (app.quit_requested()) break;
      if (o.diagnose && clock.now() >= diagnose_at) {
        const Result<std::filesystem::path> written = app.write_diagnosis(!o.no_open);
        if (written) {
          std::printf("%s\n", path_to_utf8(*written).c_str());
        } else {
          std::fprintf(stderr, "glimmet-x11: diagnosis: %s\n", written.error().text.c_str());
          exit_code = 1;
        }
        break;
      }
      // What the bridge serves at /world; at once after a command, whose sender may look next.
      if (o.panel_port && (messages || clock.now() >= next_status)) {
        bridge.set_status(world_status_json(app));
        next_status = clock.now() + 0.1;
      }
      scheduler.step(app);
      if (options.debug && clock.now() >= next_present_stats) {
        // Beside the App's frame statistics: the share of the frame spent presenting.
        next_present_stats = clock.now() + kFrameStatsInterval;
        const auto p = overlays.take_stats();
        if (p.frames > 0) {
          say(fmt::format("presenting {:.2f} ms per frame, {:.0f} rectangles, {:.1f} % of the screen",
                          p.seconds * 1000.0 / p.frames, static_cast<double>(p.rectangles) / p.frames,
                          p.screen_share * 100.0 / p.frames));
        }
      }
    }
    if (!o.diagnose) app.shutdown();  // a report must not change the stored snow
  }
  bridge.stop();
  XCloseDisplay(d);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--diagnose") {
      o.diagnose = true;
    } else if (a == "--no-open") {
      o.no_open = true;
    } else if (a == "--panel") {
      o.open_panel = true;
      if (!o.panel_port) o.panel_port = 0;
    } else if (a == "--panel-port" && has_value) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "glimmet-x11: bad port: %s\n%s", argv[i], kUsage);
        return 2;
      }
      o.panel_port = static_cast<uint16_t>(port);
    } else if (a == "--panel-page" && has_value) {
      o.panel_page = argv[++i];
    } else if (a == "--debug" || a == "--demo" || a == "--stay-awake") {
      // Read by the App from the command line.
    } else if (a == "--help" || a == "-h") {
      std::printf("%s", kUsage);
      return 0;
    } else {
      std::fprintf(stderr, "glimmet-x11: bad argument: %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  install_panic_hook(native_system(), process_log());
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail_with("cannot create a pipe");
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  return run(o);
}
