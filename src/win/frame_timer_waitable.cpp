#include "win/frame_timer_waitable.hpp"

#include <cmath>
#include <limits>

#include "win/sdk/power_and_timer.hpp"
#include "win/wide.hpp"

namespace glim::win {

int64_t relative_due_time(double seconds) {
  const double ticks = -seconds * 10'000'000.0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(ticks)) return 0;
  if (ticks >= kLimit) return std::numeric_limits<int64_t>::max();
  if (ticks <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ticks);
}

int32_t period_milliseconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(ms);
}

Result<WaitableFrameTimer> WaitableFrameTimer::create() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer != nullptr) return WaitableFrameTimer(timer, Resolution::High);
  // Older systems refuse the flag: a normal timer paces just as well, with coarser wake-ups.
  timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer != nullptr) return WaitableFrameTimer(timer, Resolution::Normal);
  const DWORD code = GetLastError();
  return fail(error_text(code), static_cast<int32_t>(code));
}

WaitableFrameTimer::WaitableFrameTimer(WaitableFrameTimer&& other) noexcept
    : timer_(other.timer_), resolution_(other.resolution_) {
  other.timer_ = nullptr;
}

WaitableFrameTimer::~WaitableFrameTimer() {
  if (timer_ != nullptr) {
    CancelWaitableTimer(timer_);
    CloseHandle(timer_);
  }
}

void WaitableFrameTimer::arm(double interval) {
  LARGE_INTEGER due{};
  due.QuadPart = relative_due_time(interval);
  // A failure leaves the timer as it was; the one-second timer keeps the loop alive.
  SetWaitableTimer(timer_, &due, period_milliseconds(interval), nullptr, nullptr, FALSE);
}

void WaitableFrameTimer::cancel() { CancelWaitableTimer(timer_); }

FrameTimer::Wake WaitableFrameTimer::wait(WaitFor what) {
  const bool with_timer = what == WaitFor::MessageOrTimer;
  const DWORD count = with_timer ? 1 : 0;
  const DWORD r = MsgWaitForMultipleObjectsEx(count, with_timer ? &timer_ : nullptr, INFINITE,
                                              QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // With no handles WAIT_OBJECT_0 means a message; with the timer it means the timer.
  if (with_timer && r == WAIT_OBJECT_0) return Wake::Timer;
  return Wake::Message;
}

}  // namespace glim::win
