#include "sim/live_run.hpp"

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/events.hpp"
#include "app/pacing.hpp"
#include "bridge/panel_bridge.hpp"
#include "bridge/panel_status.hpp"
#include "linux/clock_steady.hpp"
#include "sim/preview_rig.hpp"

namespace glim {
namespace {

std::atomic<bool> g_stop{false};

// Wakes the loop from the bridge's threads and from signals.
class LoopWaker {
 public:
  void wake() {
    {
      std::lock_guard lock(mutex_);
      flag_ = true;
    }
    cv_.notify_one();
  }
  // True when woken before `seconds` passed.
  bool wait(double seconds) {
    std::unique_lock lock(mutex_);
    const bool woke = cv_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                   [this] { return flag_; });
    flag_ = false;
    return woke;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool flag_ = false;
};

// The frame timer on a condition variable: a wait ends at the timer's next firing, at the next
// one-second tick or when the bridge has a command, whichever comes first.
class LiveTimer final : public FrameTimer {
 public:
  LiveTimer(Clock& clock, LoopWaker& waker, const double& next_second)
      : clock_(&clock), waker_(&waker), next_second_(&next_second) {}
  void arm(double interval) override {
    interval_ = interval;
    next_fire_ = clock_->now() + interval;
  }
  void cancel() override { interval_ = 0.0; }
  Wake wait(WaitFor what) override {
    const bool with_timer = what == WaitFor::MessageOrTimer;
    const bool timer = with_timer && interval_ > 0.0;
    const double now = clock_->now();
    const double until = timer ? std::min(next_fire_, *next_second_) : *next_second_;
    if (waker_->wait(until - now)) return Wake::Message;
    if (!timer || clock_->now() < next_fire_) return Wake::Message;
    const double after = clock_->now();
    while (next_fire_ <= after) next_fire_ += interval_;
    return Wake::Timer;
  }

 private:
  Clock* clock_;
  LoopWaker* waker_;
  const double* next_second_;
  double interval_ = 0.0;
  double next_fire_ = 0.0;
};

extern "C" void on_stop_signal(int) {
  g_stop.store(true);
  // Only an atomic store is safe here; the loop polls the flag at least once a second.
}

}  // namespace

int run_live(const LiveOptions& o) {
  const std::string page = read_panel_page(o.panel_page);
  if (page.empty()) return 1;
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);

  SteadyClock clock;
  LoopWaker waker;
  PanelBridgeOptions bridge_options;
  bridge_options.page = page;
  bridge_options.port = o.panel_port;
  bridge_options.browser = BrowserLaunch::Never;
  bridge_options.link_file = panel_link_file();
  bridge_options.wake = [&waker] { waker.wake(); };
  const std::string link_file = bridge_options.link_file.string();
  PanelBridge bridge(std::move(bridge_options));
  if (const auto started = bridge.start(); !started.ok()) {
    std::fprintf(stderr, "glimmet-preview: %s\n", started.error().text.c_str());
    return 1;
  }
  int code = 0;
  {
    PreviewRig rig(clock, o.monitors, o.verbose, &bridge);
    App& app = *rig.app;
    // No way in is printed: the link lives in a file only the user can read.
    std::printf("panel: %s\npanel link file: %s\n", bridge.address().c_str(), link_file.c_str());
    std::fflush(stdout);

    double next_second = clock.now() + 1.0;
    double next_status = 0.0;
    LiveTimer timer(clock, waker, next_second);
    FrameScheduler scheduler(timer, clock.now());
    for (;;) {
      bool messages = false;
      bridge.drain([&messages](std::string text) {
        messages = true;
        PreviewRig::post_panel_message(text);
      });
      const double now = clock.now();
      while (next_second <= now) {
        post_event(Event::of(EventKind::SecondTimer));
        next_second += 1.0;
      }
      rig.dispatch();
      if (app.quit_requested() || g_stop.load()) break;
      if (o.seconds > 0.0 && now >= o.seconds) break;
      // After a panel message at once: whoever sent it may ask for the world next.
      if (messages || now >= next_status) {
        bridge.set_status(world_status_json(app));
        next_status = now + 0.1;
      }
      scheduler.step(app);
    }
    app.shutdown();
    std::printf("preview: stopped after %.1f s, %llu ticks\n", clock.now(),
                static_cast<unsigned long long>(app.ticks()));
  }
  bridge.stop();
  return code;
}

}  // namespace glim
