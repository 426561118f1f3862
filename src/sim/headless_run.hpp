// The preview host without a display: a scripted scene on the simulated desktop (windows
// open, one is dragged fast and stops, one closes, then a burst, a snowman and a plow run),
// played through the real App, frame scheduler and one-second timer in virtual time, with the
// composited desktop written as PNG frames.
#pragma once

#include <string>

namespace glim {

struct HeadlessOptions {
  double seconds = 10.0;
  bool seconds_given = false;
  std::string out = "out/preview";
  double every = 0.5;  // seconds of virtual time between written frames
  int monitors = 2;
  bool verbose = false;  // log lines also on stderr
};

// Returns the process exit code.
int run_headless(const HeadlessOptions& options);

}  // namespace glim
