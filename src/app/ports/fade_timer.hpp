// The music's fade timer: while it runs, every kFadeTickMs it queues one FadeTimer event
// (timer id 2 on the Windows message window). The App starts it when a fade begins and stops
// it when the level has arrived, so nothing ticks while no fade runs.
#pragma once

namespace glim {

inline constexpr unsigned kFadeTickMs = 33;

class FadeTimer {
 public:
  virtual ~FadeTimer() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

}  // namespace glim
