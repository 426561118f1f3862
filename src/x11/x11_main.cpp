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
#include <unistd.h>

#include <csignal>

#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/file_store.hpp"
#include "app/host_skeleton.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/panic.hpp"
#include "app/store.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/panel_status.hpp"
#include "linux/clock_steady.hpp"
#include "linux/media_engine_sdl.hpp"
#include "x11/desktop_x11.hpp"
#include "x11/diagnosis_source_x11.hpp"
#include "x11/event_source_x11.hpp"
#include "x11/frame_timer_x11.hpp"
#include "x11/loop_wake.hpp"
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

int fail_with(std::string_view message) {
  log_line(message);
  std::fprintf(stderr, "glimmet-x11: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

// "--diagnose": writes the report and prints where; the exit code.
int write_report(App& app, bool open) {
  const Result<std::filesystem::path> written = app.write_diagnosis(open);
  if (!written) {
    std::fprintf(stderr, "glimmet-x11: diagnosis: %s\n", written.error().text.c_str());
    return 1;
  }
  std::printf("%s\n", path_to_utf8(*written).c_str());
  return 0;
}

// Debug runs: the share of the frame spent presenting, beside the App's frame statistics.
class PresentStatsLog {
 public:
  PresentStatsLog(x11::X11Overlays& overlays, Clock& clock,
                  std::function<void(std::string_view)> say)
      : overlays_(&overlays),
        clock_(&clock),
        say_(std::move(say)),
        next_(clock.now() + kFrameStatsInterval) {}
  bool log_when_due() {
    if (clock_->now() < next_) return true;
    next_ = clock_->now() + kFrameStatsInterval;
    const auto p = overlays_->take_stats();
    if (p.frames > 0) {
      say_(fmt::format("presenting {:.2f} ms per frame, {:.0f} rectangles, {:.1f} % of the screen",
                       p.seconds * 1000.0 / p.frames, static_cast<double>(p.rectangles) / p.frames,
                       p.screen_share * 100.0 / p.frames));
    }
    return true;
  }

 private:
  x11::X11Overlays* overlays_;
  Clock* clock_;
  std::function<void(std::string_view)> say_;
  double next_;
};

// The App on the open display, until it or a signal ends it; the exit code.
int run_app(const Options& o, Display* d, const x11::Atoms& atoms, int randr_base,
            x11::LoopWake& wake, PanelBridge& bridge) {
  int exit_code = 0;
  SteadyClock clock;
  x11::X11FrameTimer timer(d, clock, wake.fd(), g_signal_pipe[0]);
  SdlMediaEngine media([&wake](int64_t code) { wake.post_music_event(code); });
  x11::X11Desktop desktop(d, atoms);
  x11::X11Overlays overlays(d, clock);
  if (!overlays.has_argb_visual()) {
    return fail_with(
        "the X server offers no 32-bit visual, so transparent windows cannot be shown");
  }
  FileStore store(Store(native_system(), process_log()));
  x11::X11Diagnosis diagnosis(d, atoms, overlays, o.panel_port.has_value());
  const auto say = host_log(o.verbose ? Echo::Yes : Echo::No);
  const AppOptions options = host_app_options(native_system());
  App app(HostPorts(native_system(), clock, desktop, overlays, store)
              .panel(o.panel_port ? &bridge : nullptr)
              .music(&media, &timer.fade_timer())
              .diagnosis(&diagnosis)
              .log(say)
              .build(),
          options);
  if (o.open_panel) app.open_panel();

  x11::X11EventSource events(d, atoms, desktop, overlays, clock, timer, randr_base);
  EventPump pump([&app](const Event& e) { app.handle_event(e); });
  FrameScheduler scheduler(timer, clock.now());
  BridgeFeed feed(bridge, app, clock);
  LoopHooks hooks;
  hooks.platform_events = [&events, &wake] {
    events.drain();
    wake.take();
    return true;
  };
  hooks.panel_messages = [&feed] { return feed.take_messages(); };
  if (o.panel_port) hooks.after_events = [&feed](bool messages) { feed.refresh_status(messages); };
  if (o.diagnose) {
    hooks.stop = [&, at = clock.now() + kDiagnoseAfter] {
      if (clock.now() < at) return false;
      exit_code = write_report(app, !o.no_open);
      return true;
    };
  }
  PresentStatsLog present_stats(overlays, clock, say);
  if (options.debug) hooks.before_frame = [&present_stats] { return present_stats.log_when_due(); };
  HostLoop(app, pump, scheduler, std::move(hooks)).run();
  if (!o.diagnose) app.shutdown();  // a report must not change the stored snow
  return exit_code;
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
  std::string page;
  if (o.panel_port) {
    page = read_panel_page(o.panel_page);
    if (page.empty()) {
      XCloseDisplay(d);
      return fail_with("cannot read the panel page " + o.panel_page);
    }
  }
  PanelBridgeOptions bridge_options = host_bridge_options(
      std::move(page), o.panel_port.value_or(0),
      o.open_panel ? BrowserLaunch::OnOpen : BrowserLaunch::Never, [&wake] { wake.wake(); });
  const std::filesystem::path link_file = bridge_options.link_file;
  PanelBridge bridge(std::move(bridge_options));
  if (o.panel_port) {
    if (const auto started = bridge.start(); !started.ok()) {
      XCloseDisplay(d);
      return fail_with(started.error().text);
    }
    print_panel_address(bridge, link_file);
  }

  const int exit_code = run_app(o, d, atoms, randr_base, wake, bridge);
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
