// The music's fade timer on Windows: timer kFadeTimerId on the message window, whose WM_TIMER
// the window procedure turns into FadeTimer events.
//
// Implements: FadeTimer (WinFadeTimer). Not implemented: nothing. Falls back: none.
#pragma once

#include <windows.h>

#include "app/ports/fade_timer.hpp"

namespace glim::win {

class WinFadeTimer final : public FadeTimer {
 public:
  explicit WinFadeTimer(HWND window) : window_(window) {}
  ~WinFadeTimer() override { stop(); }
  WinFadeTimer(const WinFadeTimer&) = delete;
  WinFadeTimer& operator=(const WinFadeTimer&) = delete;

  // Failures are ignored: the fade then simply does not advance until the next start.
  void start() override;
  void stop() override;

 private:
  HWND window_;
};

}  // namespace glim::win
