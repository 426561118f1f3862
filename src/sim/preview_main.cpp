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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/events.hpp"
#include "app/host_skeleton.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/panic.hpp"
#include "bridge/bridge_loop.hpp"
#include "bridge/panel_status.hpp"
#include "linux/clock_steady.hpp"
#include "linux/media_engine_sdl.hpp"
#include "sim/headless_run.hpp"
#include "sim/live_run.hpp"
#include "sim/preview_rig.hpp"
#include "sim/preview_window.hpp"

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

// The frame timer on SDL's event queue: waiting blocks in SDL until an event arrives or the
// frame timer's next firing is due.
class SdlFrameTimer final : public DeadlineFrameTimer {
 public:
  using DeadlineFrameTimer::DeadlineFrameTimer;
  Wake wait(WaitFor what) override {
    PeriodicDeadline& frame = frame_deadline();
    if (what == WaitFor::Message || !frame.armed()) {
      SDL_WaitEvent(nullptr);
      return Wake::Message;
    }
    const double now = this->now();
    if (frame.next() > now &&
        SDL_WaitEventTimeout(nullptr, milliseconds_until(frame.next(), now)) == 1) {
      return Wake::Message;
    }
    frame.advance(this->now());
    return Wake::Timer;
  }
};

// The window's loop, until the App quits.
void run_loop(PreviewRig& rig, PreviewWindow& window, PanelBridge& bridge, Clock& clock) {
  std::printf("%s", kHelp);
  std::fflush(stdout);
  const SDL_TimerID second = SDL_AddTimer(1000, push_second_timer, nullptr);
  SdlFrameTimer timer(clock);
  FrameScheduler scheduler(timer, clock.now());
  BridgeFeed feed(bridge, *rig.app, clock);
  LoopHooks hooks;
  hooks.platform_events = [&window] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) window.handle(e);
    return true;
  };
  hooks.panel_messages = [&feed] { return feed.take_messages(); };
  hooks.after_events = [&feed](bool messages) { feed.refresh_status(messages); };
  hooks.before_frame = [&window] {
    window.present_if_dirty();
    return true;
  };
  HostLoop(*rig.app, rig.pump, scheduler, std::move(hooks)).run();
  SDL_RemoveTimer(second);
}

int run_window(const Options& o) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "glimmet-preview: no display (%s); try --headless\n", SDL_GetError());
    return 1;
  }
  register_preview_events();
  SteadyClock clock;
  int code = 0;
  std::string page = read_panel_page(o.panel_page);
  const bool with_panel = !page.empty();
  PanelBridge bridge(host_bridge_options(std::move(page), o.panel_port.value_or(0),
                                         BrowserLaunch::OnOpen, push_panel_wake));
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
      run_loop(rig, window, bridge, clock);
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
      post_event(Event::of(EventKind::WindowEvent, win_event::kObjectShow));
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
