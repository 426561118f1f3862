// glimmet.exe: the process entry. Reads the command line, keeps to one instance per logon
// (a second start hands "--open" to the first and leaves), creates the hidden message window
// through which every notification arrives, builds the App on the Windows adapters, runs the
// loop that drives both messages and frames, and shuts down in order.
//
// Where the parts plug in: their adapters are members of `Platform` below (constructed with
// the message window where they need one) and reach the App through `Platform::ports`. The
// messages they post to the message window are listed in win/message_window.hpp.
#include <windows.h>
// windows.h first.
#include <objbase.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/event_pump.hpp"
#include "app/file_store.hpp"
#include "app/host_skeleton.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/panic.hpp"
#include "app/store.hpp"
#include "app/update_config.hpp"
#include "app/updater.hpp"
#include "app/welcome.hpp"
#include "win/clock_qpc.hpp"
#include "win/desktop_win32.hpp"
#include "win/diagnosis_source_win32.hpp"
#include "win/fade_timer_win32.hpp"
#include "win/file_identity_wintrust.hpp"
#include "win/file_system_win32.hpp"
#include "win/frame_timer_waitable.hpp"
#include "win/http_client_winhttp.hpp"
#include "win/media_engine_mf.hpp"
#include "win/message_window.hpp"
#include "win/modal_loops.hpp"
#include "win/overlay_host_win32.hpp"
#include "win/panel_host_fallback.hpp"
#include "win/panel_host_webview2.hpp"
#include "win/process_launcher_win32.hpp"
#include "win/single_instance.hpp"
#include "win/tray_win32.hpp"
#include "win/user_registry_win32.hpp"

namespace glim::win {
namespace {

struct Arguments {
  std::vector<std::string> all;
  bool autostart = false;
  bool quiet = false;
  bool updated = false;
  bool panel_in_browser = false;
  bool diagnose = false;
  bool no_open = false;                     // with --diagnose: write the report without opening it
  std::vector<std::string> panel_commands;  // test builds only

  explicit Arguments(std::vector<std::string> args) : all(std::move(args)) {
    const auto has = [this](std::string_view a) {
      return std::find(all.begin(), all.end(), a) != all.end();
    };
    autostart = has("--autostart");
    quiet = has("--quiet");
    updated = has("--updated");
    panel_in_browser = has("--panel-in-browser");
    diagnose = has("--diagnose");
    no_open = has("--no-open");
#if GLIM_TEST_HOOKS
    for (auto it = all.begin(); it != all.end() && it + 1 != all.end(); ++it) {
      if (*it == "--panel-command") panel_commands.push_back(*++it);
    }
#endif
  }
};

PanelDeps panel_deps(SystemPort& system, HWND message_window, Desktop& desktop, ModalLoops& modal) {
  PanelDeps d;
  d.instance = GetModuleHandleW(nullptr);
  d.message_window = message_window;
  d.system = &system;
  d.desktop = &desktop;
  d.log = [](std::string_view line) { log_line(line); };
  d.debug = debug_logging();
  d.local_dir = log_dir(system);
  d.page = embedded_panel_page();
  d.defer_modal = modal.deferrer();
  return d;
}

FallbackPanelDeps fallback_deps(SystemPort& system, std::function<bool()> browser_always) {
  FallbackPanelDeps d;
  d.instance = GetModuleHandleW(nullptr);
  d.page = std::string(embedded_panel_page());
  d.log = [](std::string_view line) { log_line(line); };
  d.open_browser = [&system](std::string_view link) { system.shell_open(link); };
  d.browser_always = std::move(browser_always);
  return d;
}

// Every adapter the App works through, alive from App start to after its shutdown.
struct Platform {
  Platform(SystemPort& system, HWND message_window, ModalLoops& modal)
      : system(&system),
        window(message_window),
        overlays(GetModuleHandleW(nullptr), clock, [](std::string_view line) { log_line(line); }),
        store(Store(system, process_log())),
        tray(message_window, GetModuleHandleW(nullptr), modal.deferrer()),
        registry(exe_path(system)),
        panel(panel_deps(system, message_window, desktop, modal)),
        panel_choice(panel, fallback_deps(system, [this] { return browser_always(); })),
        media(message_window),
        fade_timer(message_window),
        diagnosis(system, overlays, message_window, log_dir(system)) {}

  AppPorts ports() {
    return HostPorts(*system, clock, desktop, overlays, store)
        .panel(&panel_choice)
        .tray(&tray)
        .registry(&registry)
        .music(&media, &fade_timer)
        .diagnosis(&diagnosis)
        .updater([this](double now) { return make_updater(now); })
        .build();
  }

  std::unique_ptr<Updater> make_updater(double now) {
    UpdateIdentity identity;
    identity.base_url = std::string(kUpdateBaseUrl);
    identity.public_key = std::string(kUpdatePublicKey);
    identity.platform = "windows";
    identity.version = std::string(kVersion);
    identity.build = kBuildNumber;
    identity.website = std::string(kProductWebsite);
    identity.exe_path = exe_path(*system);
    identity.download_dir = log_dir(*system) / "update";
    identity.plain_http = kTestHooks ? PlainHttp::Loopback : PlainHttp::Refused;
    UpdaterPorts ports;
    ports.http = std::make_shared<WinHttpClientFactory>();
    ports.files = std::make_shared<WinFileSystem>();
    ports.file_identity = std::make_shared<WinFileIdentity>();
    ports.launcher = std::make_shared<WinProcessLauncher>();
    ports.windows_build = [] { return read_windows_build(); };
    ports.waker = [hwnd = window] { PostMessageW(hwnd, kWorkerWakeMessage, 0, 0); };
    ports.log = [](std::string_view line) { log_line(line); };
    ports.debug = debug_logging();
    return std::make_unique<Updater>(std::move(identity), std::move(ports), now);
  }

  SystemPort* system;
  HWND window;
  QpcClock clock;
  Win32Desktop desktop;
  WinOverlayHost overlays;  // Direct2D into DirectComposition, or layered windows
  FileStore store;
  // Tray icon: owned by the message window, callback kTrayCallbackMessage; its menu is a
  // modal loop run from the program's loop.
  WinTray tray;
  WinRegistry registry;
  // The control panel; its windows use the "glimmet.panel" class registered in program_main.
  Panel panel;
  // What the App opens: the WebView2 panel, or the same page in the browser.
  FallbackPanel panel_choice;
  bool panel_in_browser = false;  // --panel-in-browser
  const App* app = nullptr;       // its settings may ask for the browser too
  bool browser_always() const {
    return panel_in_browser || (app != nullptr && app->settings().panelInBrowser);
  }
  // Media engine: posts kMusicEventMessage to `window`; the loop offers each MusicEvent to
  // media.absorb_event before the App sees it.
  MfMediaEngine media;
  WinFadeTimer fade_timer;  // timer kFadeTimerId on `window`
  WinDiagnosis diagnosis;   // the host's part of "--diagnose"
  // Updater: built by make_updater; its workers post kWorkerWakeMessage to `window`.
};

// How long the start took, from the system's creation of the process; -1 when unknown.
int64_t milliseconds_since_creation() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(now) - ticks(created)) / 10000;
}

// The App as the frame scheduler drives it, knowing when a tick holds it.
class TickingApp final : public FrameClient {
 public:
  explicit TickingApp(App& app) : app_(&app) {}
  double frame_interval() override { return app_->frame_interval(); }
  void tick() override {
    ticking_ = true;
    app_->tick();
    ticking_ = false;
  }
  double now() override { return app_->now(); }
  bool ticking() const { return ticking_; }

 private:
  App* app_;
  bool ticking_ = false;
};

// The host skeleton's loop step with Windows' parts: every waiting message, then every queued
// event; then a modal loop opened meanwhile has ended; the quit check; then a menu or prompt
// asked for meanwhile (it runs here, where nothing holds the App, and gives the loop its turns
// while it is up), else one frame step (which ticks or sleeps until the next frame or message).
void run_loop(App& app, EventPump& pump, FrameScheduler& scheduler, TickingApp& frames,
              ModalLoops& modal) {
  LoopHooks hooks;
  hooks.platform_events = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return false;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  };
  hooks.after_events = [&modal](bool) { modal.loop_resumed(); };
  hooks.before_frame = [&modal] { return !modal.run_next(); };
  HostLoop(app, pump, scheduler, frames, std::move(hooks)).run();
}

// A start while another instance may run: hands its request over and gives the exit code,
// or nothing when this process is to run as the instance.
std::optional<int> hand_over_start(SystemPort& system, const Arguments& args,
                                   SingleInstance& instance) {
#if GLIM_TEST_HOOKS
  // A test's command start only carries its commands, handed over in order in one go (so a
  // change and a quit can arrive together); with nothing running it fails.
  if (!args.panel_commands.empty()) {
    bool handed = instance.another_running();
    for (const std::string& command : args.panel_commands) {
      handed = handed && hand_over(command, kPanelCommandId);
    }
    return handed ? 0 : 1;
  }
#endif
  if (args.diagnose) {
    // The running instance knows the live facts (presenters, hook events), so it writes the
    // report; without one this process probes what it can and says what it could not know.
    const bool handed =
        instance.another_running() &&
        hand_over(args.no_open ? "--diagnose --no-open" : "--diagnose", kHandOverId);
    return handed ? 0 : run_diagnosis_probe(system, !args.no_open);
  }
  if (instance.another_running()) {
    if (args.updated) {
      // The old version is closing: wait for it, then run as the only instance.
      instance.wait_for_other(kUpdatedWaitMs);
    } else if (hand_over("--open", kHandOverId)) {
      return 0;
    }
    // No window to hand over to: the other one is starting or gone; run as a full instance.
  }
  return std::nullopt;
}

// The App on the Windows adapters, from start to its orderly shutdown.
void run_app(SystemPort& system, const Arguments& args, HWND window) {
  const Notifications notifications(window);
  SetTimer(window, kSecondTimerId, kSecondTimerMs, nullptr);

  const auto write_log = [](std::string_view line) { log_line(line); };
  ModalLoops modal(window, write_log, debug_logging());
  Platform platform(system, window, modal);
  platform.panel_in_browser = args.panel_in_browser;
  auto app = std::make_unique<App>(platform.ports(), host_app_options(system));
  platform.app = app.get();
  if (first_run_welcome(system, args.all)) {
    log_line("welcome: opening the panel");
    app->open_panel();
  }

  Result<WaitableFrameTimer> timer = WaitableFrameTimer::create();
  if (!timer) panic("waitable timer");
  if (debug_logging()) {
    log_line(timer->resolution() == WaitableFrameTimer::Resolution::High
                 ? "frame timer: high resolution"
                 : "frame timer: normal resolution");
  }
  FrameScheduler scheduler(*timer, platform.clock.now());
  EventPump pump([&app, &platform](const Event& e) {
    if (e.kind == EventKind::MusicEvent && platform.media.absorb_event(e.value)) return;
    app->handle_event(e);
  });

  TickingApp frames(*app);
  ModalLoops::Turn turn;
  turn.app_busy = [&pump, &frames] { return pump.dispatching() || frames.ticking(); };
  turn.step = [&app, &pump, &scheduler, &frames]() -> std::optional<double> {
    pump.drain();
    if (app->quit_requested()) return std::nullopt;
    return scheduler.step_without_wait(frames);
  };
  turn.frames = [&app] { return app->ticks(); };
  modal.give_turns(std::move(turn));

  log_line(fmt::format("glimmet running ({} ms after the process was created)",
                       milliseconds_since_creation()));
  run_loop(*app, pump, scheduler, frames, modal);
  modal.stop_turns();

  app->shutdown();
  KillTimer(window, kSecondTimerId);
  log_line("glimmet stopped");
}

int program_main() {
  SystemPort& system = native_system();
  const Arguments args(system.command_line_arguments());

  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // failure: unaware
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  SingleInstance instance;
  if (const std::optional<int> code = hand_over_start(system, args, instance)) {
    if (SUCCEEDED(com)) CoUninitialize();
    return *code;
  }

  install_panic_hook(system, process_log());
  log_line(fmt::format("glimmet {} (build {}) starting", kVersion, kBuildNumber));

  HINSTANCE module = GetModuleHandleW(nullptr);
  register_window_class(module, kMessageWindowClass, message_window_proc);
  if (Result<void> r = register_overlay_class(module); !r)
    log_line("overlay class: " + r.error().text);
  register_window_class(module, kPanelWindowClass, panel_window_proc);
  register_taskbar_created_message();

  const Result<HWND> created = create_message_window(module);
  if (!created) panic("message window");
  run_app(system, args, *created);
  DestroyWindow(*created);
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace glim::win

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const int code = glim::win::program_main();
  // Everything is saved, removed and released by now, and the log says so. Ending here skips
  // the libraries' own teardown at exit, which in a software OpenGL stack under Wine was seen
  // to take seconds, or to crash, after the program's work was done; a close must not wait
  // for that, and nothing of ours is left for it to do.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}
