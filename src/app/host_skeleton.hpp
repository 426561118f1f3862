// The host skeleton: the wiring every host puts around the App, written once. A host is the
// platform's main (Windows, the X11 desktop, the preview window, the headless and live
// previews); it supplies ports and a way to sleep, and this file fills AppPorts, keeps the
// timers' arithmetic and runs the loop.
//
// A new host (Wayland, say) is one folder and one short main. What it must supply:
//
//   Required
//   [ ] SystemPort        native_system() (src/linux on a POSIX system)
//   [ ] Clock             monotonic seconds (linux/clock_steady.hpp)
//   [ ] Desktop           the windows, monitors and docks the snow lands on
//   [ ] OverlayHost       one click-through overlay per monitor (linux/overlay_host_soft.hpp
//                         composes in software; the host only shows the pixels)
//   [ ] AppStore          FileStore(Store(system, process_log()))
//   [ ] FrameTimer        how the loop sleeps: derive from DeadlineFrameTimer and write wait()
//                         with the platform's one blocking call
//   [ ] platform events   LoopHooks::platform_events: the platform's input as post_event calls
//                         (PointerDown/Up on an overlay, WindowEvent, MoveSize, DisplayChanged,
//                         CloseRequested)
//   [ ] SecondTimer       one SecondTimer event a second (a PeriodicDeadline checked in wait())
//
//   Optional (what the App does without it)
//   [ ] PanelHost         none: no control panel. bridge/bridge_loop.hpp serves the real page
//                         to the user's browser and gives the loop its panel hooks
//   [ ] MediaEngine       none: the music never plays (linux/media_engine_sdl.hpp)
//   [ ] FadeTimer         with the engine: DeadlineFadeTimer, its ticks checked in wait()
//   [ ] Tray              none: no notification-area icon
//   [ ] UserRegistry      none: no start with the system, light theme
//   [ ] DiagnosisSource   none: "--diagnose" reports only the App's own facts
//   [ ] updater           none: no updates
//   [ ] log               log_line; host_log(Echo::Yes) also writes each line to stderr
//
//   Then, in main:
//     App app(HostPorts(system, clock, desktop, overlays, store).panel(&bridge).build(),
//             host_app_options(system));
//     EventPump pump([&app](const Event& e) { app.handle_event(e); });
//     FrameScheduler scheduler(timer, clock.now());
//     HostLoop(app, pump, scheduler, hooks).run();
//     app.shutdown();
//
// Implements: FrameTimer (DeadlineFrameTimer, the arming; each host writes its wait) and
// FadeTimer (DeadlineFadeTimer, ticked from a host's wait). Not implemented: waiting, which
// belongs to the platform. Falls back: none.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/event_pump.hpp"
#include "app/pacing.hpp"
#include "app/ports/clock.hpp"
#include "app/ports/fade_timer.hpp"
#include "app/ports/frame_timer.hpp"

namespace glim {

// ---- Ports ------------------------------------------------------------------------------

enum class Echo : uint8_t { No, Yes };
// One log line into the log file, and with Echo::Yes onto stderr too.
std::function<void(std::string_view)> host_log(Echo echo);

// Fills AppPorts: the required ports in the constructor, so none can be forgotten; the
// optional ones by name, each left at its default (see the checklist) when not given.
class HostPorts {
 public:
  HostPorts(SystemPort& system, Clock& clock, Desktop& desktop, OverlayHost& overlays,
            AppStore& store);

  HostPorts& panel(PanelHost* panel);
  HostPorts& music(MediaEngine* media, FadeTimer* fade_timer);
  HostPorts& tray(Tray* tray);
  HostPorts& registry(UserRegistry* registry);
  HostPorts& diagnosis(DiagnosisSource* diagnosis);
  HostPorts& log(std::function<void(std::string_view)> log);
  HostPorts& updater(std::function<std::unique_ptr<Updater>(double now)> make_updater);

  AppPorts build() const;

 private:
  AppPorts ports_;
};

// The App's options from the process's command line, debug lines as the log decides.
AppOptions host_app_options(SystemPort& system);

// Queues a panel command, as the panel page would send it.
void post_web_message(std::string text);

// ---- Timers -----------------------------------------------------------------------------

inline constexpr double kNever = std::numeric_limits<double>::infinity();

// A deadline that comes back every `interval` seconds: the arithmetic every timer that the
// loop checks itself (rather than the platform) shares. Firings missed while the loop slept
// are not made up one by one: advance() moves past them all and says how many there were.
class PeriodicDeadline {
 public:
  // First due `interval` after `now`, then every `interval`.
  void arm(double now, double interval) {
    interval_ = interval;
    next_ = now + interval;
  }
  void cancel() { interval_ = 0.0; }
  bool armed() const { return interval_ > 0.0; }
  // When it is next due; kNever while not armed.
  double next() const { return armed() ? next_ : kNever; }
  bool due(double now) const { return armed() && next_ <= now; }
  // Moves the deadline past `now` by whole intervals; how many it passed (0 when not due).
  uint64_t advance(double now);

 private:
  double interval_ = 0.0;  // 0: not armed
  double next_ = 0.0;
};

// Whole milliseconds to sleep from `now` until `until` (rounded up, 0 once it has passed),
// for the platform's blocking call.
int milliseconds_until(double until, double now);

// A FrameTimer whose firings are a PeriodicDeadline on the host's clock: arming and
// cancelling are done; the host writes wait(), which sleeps until frame_deadline().next()
// (or another of its deadlines, or a message) and, when the frame deadline is due, advances
// it and returns Wake::Timer.
class DeadlineFrameTimer : public FrameTimer {
 public:
  explicit DeadlineFrameTimer(Clock& clock) : clock_(&clock) {}
  void arm(double interval) final { frame_.arm(clock_->now(), interval); }
  void cancel() final { frame_.cancel(); }

 protected:
  double now() const { return clock_->now(); }
  PeriodicDeadline& frame_deadline() { return frame_; }

 private:
  Clock* clock_;
  PeriodicDeadline frame_;
};

// The music's fade timer as a deadline the host's wait() checks: while due, it queues one
// FadeTimer event per tick reached (see take_ticks).
class DeadlineFadeTimer final : public FadeTimer {
 public:
  explicit DeadlineFadeTimer(Clock& clock) : clock_(&clock) {}
  // A second start while it runs keeps its rhythm.
  void start() override {
    if (!ticks_.armed()) ticks_.arm(clock_->now(), kFadeTickMs / 1000.0);
  }
  void stop() override { ticks_.cancel(); }
  double next() const { return ticks_.next(); }
  // When a tick is due at `now`: moves past it, queues one FadeTimer event, true.
  bool take_ticks(double now);

 private:
  Clock* clock_;
  PeriodicDeadline ticks_;
};

// ---- The loop ---------------------------------------------------------------------------

// What a host adds to the loop step. Only platform_events is required.
struct LoopHooks {
  // Turns the platform's waiting input into queued events. False: the platform ends the
  // program now (Windows' WM_QUIT).
  std::function<bool()> platform_events;
  // Queues the panel commands that wait outside the event queue; true when there were any.
  std::function<bool()> panel_messages;
  // After the queued events were handled, before the quit check; told whether panel commands
  // came this turn (the bridge's status is due at once then).
  std::function<void(bool panel_messages)> after_events;
  // The host's own ends beside the App's quit (a signal, a time limit, a written report).
  std::function<bool()> stop;
  // Last before the frame step (present a window, log statistics). False: no frame step this
  // turn, the loop starts over (Windows ran a deferred menu, which had its own turns).
  std::function<bool()> before_frame;
};

// One loop step, the same in every host: platform events, panel messages, the event pump,
// the host's after-events hook, the quit check, the host's stop check, before-frame, and the
// frame scheduler (which ticks, or sleeps in the host's FrameTimer until the next frame or
// message).
class HostLoop {
 public:
  // `frames` is what the scheduler ticks: the App itself unless the host wraps it.
  HostLoop(App& app, EventPump& pump, FrameScheduler& scheduler, LoopHooks hooks);
  HostLoop(App& app, EventPump& pump, FrameScheduler& scheduler, FrameClient& frames,
           LoopHooks hooks);

  enum class Turn : uint8_t { Again, Quit };
  Turn step();
  // Steps until one says Quit.
  void run();

 private:
  App* app_;
  EventPump* pump_;
  FrameScheduler* scheduler_;
  FrameClient* frames_;
  LoopHooks hooks_;
};

}  // namespace glim
