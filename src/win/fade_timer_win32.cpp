#include "win/fade_timer_win32.hpp"

#include "win/message_window.hpp"

namespace glim::win {

static_assert(kFadeTimerMs == kFadeTickMs);

// SetTimer with an id the window already has only restarts it, so a second start is harmless.
void WinFadeTimer::start() { SetTimer(window_, kFadeTimerId, kFadeTimerMs, nullptr); }

void WinFadeTimer::stop() { KillTimer(window_, kFadeTimerId); }

}  // namespace glim::win
