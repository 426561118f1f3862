// The host skeleton: the periodic deadline every loop-checked timer shares (on a manual clock,
// also driven by the real frame scheduler), the fade timer on it, the ports builder's
// defaults, and the order and exits of the loop step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host_skeleton.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;
using testing::ManualClock;

std::vector<EventKind> take_all() {
  std::vector<EventKind> kinds;
  while (auto e = take_event()) kinds.push_back(e->kind);
  return kinds;
}

TEST(PeriodicDeadline, ArmsAdvancesByWholeIntervalsAndCancels) {
  PeriodicDeadline d;
  EXPECT_FALSE(d.armed());
  EXPECT_EQ(d.next(), kNever);
  EXPECT_EQ(d.advance(1e9), 0u);

  d.arm(10.0, 0.5);
  EXPECT_EQ(d.next(), 10.5);
  EXPECT_FALSE(d.due(10.49));
  EXPECT_EQ(d.advance(10.49), 0u);
  EXPECT_TRUE(d.due(10.5));
  // A loop that slept through several firings gets them as one count, and keeps its rhythm.
  EXPECT_EQ(d.advance(11.6), 3u);
  EXPECT_EQ(d.next(), 12.0);

  d.cancel();
  EXPECT_FALSE(d.due(100.0));
  EXPECT_EQ(d.next(), kNever);
  EXPECT_EQ(d.advance(100.0), 0u);
  // Arming again starts a new rhythm from its own now.
  d.arm(20.25, 0.25);
  EXPECT_EQ(d.next(), 20.5);
}

TEST(PeriodicDeadline, MillisecondsToSleepRoundUpAndNeverGoNegative) {
  struct Case {
    double until, now;
    int ms;
  };
  const Case cases[] = {
      {1.5, 1.0, 500}, {1.0005, 1.0, 1}, {1.0, 1.0, 0}, {0.5, 1.0, 0}, {2.0, 0.0, 2000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(milliseconds_until(c.until, c.now), c.ms) << c.until << " from " << c.now;
  }
}

// The frame timer a headless host writes: waiting jumps the clock to the next firing.
class JumpingTimer final : public DeadlineFrameTimer {
 public:
  explicit JumpingTimer(ManualClock& clock) : DeadlineFrameTimer(clock), clock_(&clock) {}
  Wake wait(WaitFor what) override {
    ++waits;
    if (what == WaitFor::Message) return Wake::Message;
    clock_->t = std::max(clock_->t, frame_deadline().next());
    frame_deadline().advance(clock_->t);
    return Wake::Timer;
  }
  int waits = 0;

 private:
  ManualClock* clock_;
};

struct CountingFrames final : FrameClient {
  explicit CountingFrames(ManualClock& c) : clock(&c) {}
  double frame_interval() override { return interval; }
  void tick() override { ticks.push_back(clock->t); }
  double now() override { return clock->t; }
  ManualClock* clock;
  double interval = 0.125;  // exact in binary, so the test's sums are too
  std::vector<double> ticks;
};

TEST(DeadlineFrameTimer, PacesTheSchedulerAndSkipsAStallWithoutABurst) {
  ManualClock clock;
  clock.t = 0.0;
  JumpingTimer timer(clock);
  CountingFrames frames(clock);
  FrameScheduler scheduler(timer, clock.t);
  // One tick at the arming, then one per firing.
  while (frames.ticks.size() < 9) scheduler.step(frames);
  EXPECT_EQ(clock.t, 1.0);
  EXPECT_EQ(timer.waits, 8);

  // The loop was held for a second: one wait returns at once for all the firings it missed,
  // the next comes on the old rhythm (not one wake per missed firing).
  clock.t += 1.0;
  const int waits = timer.waits;
  while (clock.t <= 2.0) scheduler.step(frames);
  EXPECT_EQ(timer.waits, waits + 2);
  EXPECT_EQ(clock.t, 2.125);

  // Off: the timer is cancelled and the wait is for messages only.
  frames.interval = kNoFrames;
  const double t = clock.t;
  scheduler.step(frames);
  EXPECT_EQ(timer.waits, waits + 3);
  EXPECT_EQ(clock.t, t);
}

TEST(DeadlineFadeTimer, TicksOncePerWakeKeepsItsRhythmAndStops) {
  take_all();
  ManualClock clock;
  clock.t = 0.0;
  DeadlineFadeTimer fade(clock);
  EXPECT_EQ(fade.next(), kNever);
  fade.start();
  const double tick = kFadeTickMs / 1000.0;
  EXPECT_EQ(fade.next(), tick);
  clock.t = 0.02;
  fade.start();  // a second start while running
  EXPECT_EQ(fade.next(), tick);

  EXPECT_FALSE(fade.take_ticks(0.02));
  // Three ticks late: one event, and the next tick on the old rhythm.
  EXPECT_TRUE(fade.take_ticks(3.5 * tick));
  EXPECT_EQ(take_all(), std::vector<EventKind>{EventKind::FadeTimer});
  EXPECT_NEAR(fade.next(), 4 * tick, 1e-12);

  fade.stop();
  EXPECT_FALSE(fade.take_ticks(100.0));
  EXPECT_TRUE(take_all().empty());
}

TEST(HostPorts, RequiredPortsAndTheDefaultsOfTheOptionalOnes) {
  AppRig rig;
  const AppPorts bare =
      HostPorts(rig.system, rig.clock, rig.desktop, rig.overlays, rig.store).build();
  EXPECT_EQ(bare.system, &rig.system);
  EXPECT_EQ(bare.clock, &rig.clock);
  EXPECT_EQ(bare.desktop, &rig.desktop);
  EXPECT_EQ(bare.overlays, &rig.overlays);
  EXPECT_EQ(bare.store, &rig.store);
  EXPECT_EQ(bare.panel, nullptr);
  EXPECT_EQ(bare.media, nullptr);
  EXPECT_EQ(bare.fade_timer, nullptr);
  EXPECT_EQ(bare.tray, nullptr);
  EXPECT_EQ(bare.registry, nullptr);
  EXPECT_EQ(bare.diagnosis, nullptr);
  EXPECT_FALSE(bare.make_updater);
  EXPECT_TRUE(bare.log);  // the log file

  testing::FakeRegistry registry;
  std::vector<std::string> lines;
  const AppPorts full = HostPorts(rig.system, rig.clock, rig.desktop, rig.overlays, rig.store)
                            .music(&rig.media, &rig.fade_timer)
                            .registry(&registry)
                            .log([&lines](std::string_view l) { lines.emplace_back(l); })
                            .build();
  EXPECT_EQ(full.media, &rig.media);
  EXPECT_EQ(full.fade_timer, &rig.fade_timer);
  EXPECT_EQ(full.registry, &registry);
  full.log("hello");
  EXPECT_EQ(lines, std::vector<std::string>{"hello"});
}

// The loop step against an App on fakes, each hook writing down when it ran.
struct LoopRig {
  AppRig rig;
  App& app = rig.start();
  std::vector<std::string> order;
  EventPump pump{[this](const Event& e) {
    order.push_back(e.kind == EventKind::WebMessage ? "event:web" : "event");
    app.handle_event(e);
  }};
  struct Timer final : FrameTimer {
    std::vector<std::string>* order;
    void arm(double) override {}
    void cancel() override {}
    Wake wait(WaitFor) override {
      order->push_back("wait");
      return Wake::Message;
    }
  } timer;
  struct Frames final : FrameClient {
    std::vector<std::string>* order;
    double frame_interval() override {
      order->push_back("frame");
      return kNoFrames;
    }
    void tick() override {}
    double now() override { return 0.0; }
  } frames;
  FrameScheduler scheduler{timer, 0.0};

  LoopRig() {
    take_all();
    timer.order = &order;
    frames.order = &order;
  }
  LoopHooks hooks() {
    LoopHooks h;
    h.platform_events = [this] {
      order.push_back("platform");
      return true;
    };
    h.panel_messages = [this] {
      order.push_back("panel");
      post_web_message(R"({"cmd":"hello"})");
      return true;
    };
    h.after_events = [this](bool messages) {
      order.push_back(messages ? "after:messages" : "after");
    };
    h.stop = [this] {
      order.push_back("stop");
      return false;
    };
    h.before_frame = [this] {
      order.push_back("before_frame");
      return true;
    };
    return h;
  }
};

TEST(HostLoop, OneStepRunsThePartsInOrder) {
  LoopRig r;
  HostLoop loop(r.app, r.pump, r.scheduler, r.frames, r.hooks());
  EXPECT_EQ(loop.step(), HostLoop::Turn::Again);
  EXPECT_EQ(r.order, (std::vector<std::string>{"platform", "panel", "event:web", "after:messages",
                                               "stop", "before_frame", "frame", "wait"}));

  // Only platform_events is required.
  r.order.clear();
  LoopHooks bare;
  bare.platform_events = [&r] {
    r.order.push_back("platform");
    return true;
  };
  HostLoop minimal(r.app, r.pump, r.scheduler, r.frames, std::move(bare));
  EXPECT_EQ(minimal.step(), HostLoop::Turn::Again);
  EXPECT_EQ(r.order, (std::vector<std::string>{"platform", "frame", "wait"}));
}

TEST(HostLoop, EachWayOutEndsTheStepWhereItShould) {
  struct Case {
    const char* what;
    void (*change)(LoopHooks&, std::vector<std::string>&);
    HostLoop::Turn turn;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"the platform ends the program",
       [](LoopHooks& h, std::vector<std::string>& order) {
         h.platform_events = [&order] {
           order.push_back("platform");
           post_event(Event::of(EventKind::SecondTimer));
           return false;
         };
       },
       HostLoop::Turn::Quit,
       {"platform"}},
      {"the App quits",
       [](LoopHooks& h, std::vector<std::string>& order) {
         h.panel_messages = [&order] {
           order.push_back("panel");
           post_web_message(R"({"cmd":"quit"})");
           return true;
         };
       },
       HostLoop::Turn::Quit,
       {"platform", "panel", "event:web", "after:messages"}},
      {"the host stops",
       [](LoopHooks& h, std::vector<std::string>& order) {
         h.stop = [&order] {
           order.push_back("stop");
           return true;
         };
       },
       HostLoop::Turn::Quit,
       {"platform", "panel", "event:web", "after:messages", "stop"}},
      {"the host skips the frame",
       [](LoopHooks& h, std::vector<std::string>& order) {
         h.before_frame = [&order] {
           order.push_back("before_frame");
           return false;
         };
       },
       HostLoop::Turn::Again,
       {"platform", "panel", "event:web", "after:messages", "stop", "before_frame"}},
  };
  for (const Case& c : cases) {
    LoopRig r;
    LoopHooks hooks = r.hooks();
    c.change(hooks, r.order);
    HostLoop loop(r.app, r.pump, r.scheduler, r.frames, std::move(hooks));
    EXPECT_EQ(loop.step(), c.turn) << c.what;
    EXPECT_EQ(r.order, c.order) << c.what;
    take_all();
  }
}

}  // namespace
}  // namespace glim
