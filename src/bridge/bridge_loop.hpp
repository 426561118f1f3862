// The loopback bridge in a host's loop: the set-up every host that serves the panel to a
// browser shares, the drain of its commands into the App's event queue, and the status
// document it serves at /world, refreshed every kStatusInterval and at once after a command
// (whoever sent it may look next).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/ports/clock.hpp"
#include "bridge/panel_bridge.hpp"

namespace glim {

inline constexpr double kStatusInterval = 0.1;

// Options of a host's bridge: the link kept in the private link file, the browser opened
// through the system port, lines into the log. `wake` runs on the bridge's thread.
PanelBridgeOptions host_bridge_options(std::string page, uint16_t port, BrowserLaunch browser,
                                       std::function<void()> wake);

// Prints where the bridge listens and the file with the link. No way in is printed: the link
// lives in a file only the user can read.
void print_panel_address(const PanelBridge& bridge, const std::filesystem::path& link_file);

class BridgeFeed {
 public:
  BridgeFeed(PanelBridge& bridge, const App& app, Clock& clock)
      : bridge_(&bridge), app_(&app), clock_(&clock) {}

  // Queues every waiting command as a WebMessage event; true when there was one.
  bool take_messages();
  // The status document, when due (or at once after commands).
  void refresh_status(bool after_messages);

 private:
  PanelBridge* bridge_;
  const App* app_;
  Clock* clock_;
  double next_status_ = 0.0;
};

}  // namespace glim
