// Frame pacing on the waitable timer: the conversions SetWaitableTimer gets, the rhythm of the
// periodic timer, and an early wake-up when a message arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/pacing.hpp"
#include "unit/win_test_windows.hpp"
#include "win/clock_qpc.hpp"
#include "win/frame_timer_waitable.hpp"

namespace glim {
namespace {

TEST(WaitableFrameTimer, DueTimeAndPeriodConversions) {
  EXPECT_EQ(win::relative_due_time(1.0 / 30.0), -333333);
  EXPECT_EQ(win::relative_due_time(0.05), -500000);
  EXPECT_EQ(win::relative_due_time(1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(win::period_milliseconds(1.0 / 30.0), 33);
  EXPECT_EQ(win::period_milliseconds(0.05), 50);
  EXPECT_EQ(win::period_milliseconds(0.0995), 100);  // rounded, not cut
  EXPECT_EQ(win::period_milliseconds(1e12), std::numeric_limits<int32_t>::max());
}

// A client that always wants frames at `interval` and counts them.
class CountingClient final : public FrameClient {
 public:
  explicit CountingClient(double interval) : interval_(interval) {}
  double frame_interval() override { return interval_; }
  void tick() override { ++ticks; }
  double now() override { return clock.now(); }
  win::QpcClock clock;
  int ticks = 0;

 private:
  double interval_;
};

TEST(WaitableFrameTimer, SchedulerTicksAtTheInterval) {
  Result<win::WaitableFrameTimer> timer = win::WaitableFrameTimer::create();
  ASSERT_TRUE(timer) << timer.error().text;
  CountingClient client(0.05);
  FrameScheduler scheduler(*timer, client.now());
  testing::pump_messages(0);
  const double start = client.now();
  while (client.now() - start < 1.0) scheduler.step(client);
  // 20 frames a second: one at the start, then one per firing. A loaded machine may lose a
  // few; a scheduler that ran free or doubled up would be far off.
  EXPECT_GE(client.ticks, 15);
  EXPECT_LE(client.ticks, 23);
}

TEST(WaitableFrameTimer, AMessageWakesTheWaitEarly) {
  Result<win::WaitableFrameTimer> timer = win::WaitableFrameTimer::create();
  ASSERT_TRUE(timer);
  testing::TestWindow window(WS_POPUP, 0, {0, 0, 10, 10});
  testing::pump_messages(0);
  win::QpcClock clock;

  timer->arm(5.0);
  PostMessageW(window.get(), WM_USER, 0, 0);
  double t0 = clock.now();
  EXPECT_EQ(timer->wait(FrameTimer::WaitFor::MessageOrTimer), FrameTimer::Wake::Message);
  EXPECT_LT(clock.now() - t0, 1.0);
  testing::pump_messages(0);

  // Without the timer only a message ends the wait.
  timer->cancel();
  PostMessageW(window.get(), WM_USER, 0, 0);
  t0 = clock.now();
  EXPECT_EQ(timer->wait(FrameTimer::WaitFor::Message), FrameTimer::Wake::Message);
  EXPECT_LT(clock.now() - t0, 1.0);
  testing::pump_messages(0);

  timer->arm(0.02);
  t0 = clock.now();
  EXPECT_EQ(timer->wait(FrameTimer::WaitFor::MessageOrTimer), FrameTimer::Wake::Timer);
  EXPECT_LT(clock.now() - t0, 1.0);
}

}  // namespace
}  // namespace glim
