// The frame scheduler's waiting side on Windows: one periodic waitable timer (high resolution
// where the system grants it) and MsgWaitForMultipleObjectsEx, which also returns as soon as a
// message is waiting.
//
// Implements: FrameTimer (WaitableFrameTimer). Not implemented: nothing. Falls back: to an
// ordinary-resolution waitable timer where a high-resolution one is refused.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/pacing.hpp"
#include "core/result.hpp"

namespace glim::win {

// SetWaitableTimer's relative due time for `seconds`: negative 100-ns units, saturated.
int64_t relative_due_time(double seconds);
// SetWaitableTimer's period for `seconds`: whole milliseconds, rounded, within a LONG.
int32_t period_milliseconds(double seconds);

class WaitableFrameTimer final : public FrameTimer {
 public:
  enum class Resolution { High, Normal };

  // The high-resolution timer, or a normal one where the flag is refused; fails only when
  // neither can be had.
  static Result<WaitableFrameTimer> create();

  WaitableFrameTimer(WaitableFrameTimer&& other) noexcept;
  WaitableFrameTimer& operator=(WaitableFrameTimer&&) = delete;
  WaitableFrameTimer(const WaitableFrameTimer&) = delete;
  ~WaitableFrameTimer() override;

  void arm(double interval) override;
  void cancel() override;
  Wake wait(WaitFor what) override;

  Resolution resolution() const { return resolution_; }
  HANDLE handle() const { return timer_; }

 private:
  WaitableFrameTimer(HANDLE timer, Resolution resolution)
      : timer_(timer), resolution_(resolution) {}

  HANDLE timer_ = nullptr;
  Resolution resolution_ = Resolution::Normal;
};

}  // namespace glim::win
