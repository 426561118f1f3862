// Wakes the X11 host's loop from other threads: the panel bridge's server threads (a command
// waits) and the music engine's audio thread (an engine event). A non-blocking self-pipe that
// the loop polls beside the X connection; engine events wait in a small locked queue, since
// the App's event queue belongs to the loop's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/result.hpp"

namespace glim::x11 {

class LoopWake {
 public:
  LoopWake() = default;
  ~LoopWake();
  LoopWake(const LoopWake&) = delete;
  LoopWake& operator=(const LoopWake&) = delete;

  Result<void> open();
  int fd() const { return fds_[0]; }    // readable after a wake
  void wake();                          // any thread
  void post_music_event(int64_t code);  // any thread
  // Loop thread: empties the pipe and posts the waiting engine events to the App's queue.
  void take();

 private:
  int fds_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<int64_t> music_;
};

}  // namespace glim::x11
