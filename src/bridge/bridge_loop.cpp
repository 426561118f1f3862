#include "bridge/bridge_loop.hpp"

#include <cstdio>
#include <utility>

#include "app/host_skeleton.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "bridge/panel_status.hpp"

namespace glim {

PanelBridgeOptions host_bridge_options(std::string page, uint16_t port, BrowserLaunch browser,
                                       std::function<void()> wake) {
  PanelBridgeOptions o;
  o.page = std::move(page);
  o.port = port;
  o.browser = browser;
  o.link_file = panel_link_file();
  o.open_browser = [](std::string_view file) { native_system().shell_open(file); };
  o.log = [](std::string_view line) { log_line(line); };
  o.wake = std::move(wake);
  return o;
}

void print_panel_address(const PanelBridge& bridge, const std::filesystem::path& link_file) {
  std::printf("panel: %s\npanel link file: %s\n", bridge.address().c_str(),
              link_file.string().c_str());
  std::fflush(stdout);
}

bool BridgeFeed::take_messages() {
  bool any = false;
  bridge_->drain([&any](std::string text) {
    any = true;
    post_web_message(std::move(text));
  });
  return any;
}

void BridgeFeed::refresh_status(bool after_messages) {
  const double now = clock_->now();
  if (!after_messages && now < next_status_) return;
  bridge_->set_status(world_status_json(*app_));
  next_status_ = clock_->now() + kStatusInterval;
}

}  // namespace glim
