// The preview host in real time without a display: the simulated desktop and the real App run
// at their own pace while the panel bridge serves the panel page to a browser on loopback.
// What the browser tests drive. Runs until the panel sends "quit", SIGINT or SIGTERM arrive,
// or the given seconds have passed.
#pragma once

#include <cstdint>
#include <string>

namespace glim {

struct LiveOptions {
  double seconds = 0.0;  // 0: no limit
  int monitors = 2;
  bool verbose = false;
  uint16_t panel_port = 0;
  std::string panel_page;  // the finished page's file
};

// Returns the process exit code.
int run_live(const LiveOptions& options);

}  // namespace glim
