// The waiting side of the frame scheduler: a periodic high-resolution timer plus the
// message queue.
#pragma once

namespace glim {

class FrameTimer {
 public:
  enum class Wake { Timer, Message };
  enum class WaitFor { Message, MessageOrTimer };
  virtual ~FrameTimer() = default;
  // Arms the timer: first due after `interval` seconds, then every `interval`.
  virtual void arm(double interval) = 0;
  virtual void cancel() = 0;
  // Blocks until a message arrives or, with MessageOrTimer, the timer fires.
  virtual Wake wait(WaitFor what) = 0;
};

}  // namespace glim
