#include "app/host_skeleton.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "app/log.hpp"

namespace glim {

std::function<void(std::string_view)> host_log(Echo echo) {
  return [echo](std::string_view line) {
    log_line(line);
    if (echo == Echo::Yes)
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
}

HostPorts::HostPorts(SystemPort& system, Clock& clock, Desktop& desktop, OverlayHost& overlays,
                     AppStore& store) {
  ports_.system = &system;
  ports_.clock = &clock;
  ports_.desktop = &desktop;
  ports_.overlays = &overlays;
  ports_.store = &store;
  ports_.log = host_log(Echo::No);
}

HostPorts& HostPorts::panel(PanelHost* panel) {
  ports_.panel = panel;
  return *this;
}

HostPorts& HostPorts::music(MediaEngine* media, FadeTimer* fade_timer) {
  ports_.media = media;
  ports_.fade_timer = fade_timer;
  return *this;
}

HostPorts& HostPorts::tray(Tray* tray) {
  ports_.tray = tray;
  return *this;
}

HostPorts& HostPorts::registry(UserRegistry* registry) {
  ports_.registry = registry;
  return *this;
}

HostPorts& HostPorts::diagnosis(DiagnosisSource* diagnosis) {
  ports_.diagnosis = diagnosis;
  return *this;
}

HostPorts& HostPorts::log(std::function<void(std::string_view)> log) {
  ports_.log = std::move(log);
  return *this;
}

HostPorts& HostPorts::updater(std::function<std::unique_ptr<Updater>(double now)> make_updater) {
  ports_.make_updater = std::move(make_updater);
  return *this;
}

AppPorts HostPorts::build() const { return ports_; }

AppOptions host_app_options(SystemPort& system) {
  return AppOptions::from_arguments(system.command_line_arguments(), debug_logging());
}

void post_web_message(std::string text) {
  Event e = Event::of(EventKind::WebMessage);
  e.text = std::move(text);
  post_event(std::move(e));
}

uint64_t PeriodicDeadline::advance(double now) {
  if (!armed()) return 0;
  uint64_t passed = 0;
  while (next_ <= now) {
    next_ += interval_;
    ++passed;
  }
  return passed;
}

int milliseconds_until(double until, double now) {
  return until <= now ? 0 : static_cast<int>(std::ceil((until - now) * 1000.0));
}

bool DeadlineFadeTimer::take_ticks(double now) {
  if (ticks_.advance(now) == 0) return false;
  post_event(Event::of(EventKind::FadeTimer));
  return true;
}

HostLoop::HostLoop(App& app, EventPump& pump, FrameScheduler& scheduler, LoopHooks hooks)
    : HostLoop(app, pump, scheduler, app, std::move(hooks)) {}

HostLoop::HostLoop(App& app, EventPump& pump, FrameScheduler& scheduler, FrameClient& frames,
                   LoopHooks hooks)
    : app_(&app),
      pump_(&pump),
      scheduler_(&scheduler),
      frames_(&frames),
      hooks_(std::move(hooks)) {}

HostLoop::Turn HostLoop::step() {
  if (!hooks_.platform_events()) return Turn::Quit;
  const bool messages = hooks_.panel_messages && hooks_.panel_messages();
  pump_->drain();
  if (hooks_.after_events) hooks_.after_events(messages);
  if (app_->quit_requested()) return Turn::Quit;
  if (hooks_.stop && hooks_.stop()) return Turn::Quit;
  if (hooks_.before_frame && !hooks_.before_frame()) return Turn::Again;
  scheduler_->step(*frames_);
  return Turn::Again;
}

void HostLoop::run() {
  while (step() == Turn::Again) {
  }
}

}  // namespace glim
