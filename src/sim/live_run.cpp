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
#include "app/host_skeleton.hpp"
#include "bridge/bridge_loop.hpp"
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
class LiveTimer final : public DeadlineFrameTimer {
 public:
  LiveTimer(Clock& clock, LoopWaker& waker, const PeriodicDeadline& second)
      : DeadlineFrameTimer(clock), waker_(&waker), second_(&second) {}
  Wake wait(WaitFor what) override {
    PeriodicDeadline& frame = frame_deadline();
    const bool timer = what == WaitFor::MessageOrTimer && frame.armed();
    const double until = timer ? std::min(frame.next(), second_->next()) : second_->next();
    if (waker_->wait(until - now())) return Wake::Message;
    if (!timer || !frame.due(now())) return Wake::Message;
    frame.advance(now());
    return Wake::Timer;
  }

 private:
  LoopWaker* waker_;
  const PeriodicDeadline* second_;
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
  PanelBridgeOptions bridge_options =
      host_bridge_options(page, o.panel_port, BrowserLaunch::Never, [&waker] { waker.wake(); });
  const std::filesystem::path link_file = bridge_options.link_file;
  PanelBridge bridge(std::move(bridge_options));
  if (const auto started = bridge.start(); !started.ok()) {
    std::fprintf(stderr, "glimmet-preview: %s\n", started.error().text.c_str());
    return 1;
  }
  {
    PreviewRig rig(clock, o.monitors, o.verbose, &bridge);
    App& app = *rig.app;
    print_panel_address(bridge, link_file);

    PeriodicDeadline second;
    second.arm(clock.now(), 1.0);
    LiveTimer timer(clock, waker, second);
    FrameScheduler scheduler(timer, clock.now());
    BridgeFeed feed(bridge, app, clock);
    LoopHooks hooks;
    hooks.platform_events = [&second, &clock] {
      for (uint64_t n = second.advance(clock.now()); n > 0; --n) {
        post_event(Event::of(EventKind::SecondTimer));
      }
      return true;
    };
    hooks.panel_messages = [&feed] { return feed.take_messages(); };
    hooks.after_events = [&feed](bool messages) { feed.refresh_status(messages); };
    hooks.stop = [&o, &clock] {
      return g_stop.load() || (o.seconds > 0.0 && clock.now() >= o.seconds);
    };
    HostLoop(app, rig.pump, scheduler, std::move(hooks)).run();
    app.shutdown();
    std::printf("preview: stopped after %.1f s, %llu ticks\n", clock.now(),
                static_cast<unsigned long long>(app.ticks()));
  }
  bridge.stop();
  return 0;
}

}  // namespace glim
