// The control panel's host: a pop-up beside the notification-area icon showing the panel page
// in a web view. It lives for the whole run; the window inside it exists only while the panel
// is open. Everything happens on the UI thread; the host reports back by posting events
// (WebMessage, PanelReady, PanelFailed, PanelDismissed, DisplayChanged).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/desktop_scan.hpp"

namespace glim {

enum class PanelOpenResult : uint8_t {
  Opened,     // the window exists (or already did); the web view follows through events
  NoMonitor,  // nowhere to put it: nothing opened, nothing to tell the user
  Failed,     // logged; the caller shows the runtime-missing prompt
};

class PanelHost {
 public:
  virtual ~PanelHost() = default;

  virtual bool is_open() const = 0;
  virtual bool is_shown() const = 0;
  // Opens the panel on the monitor under the tray icon (or the cursor) from `monitors`.
  virtual PanelOpenResult open(std::span<const MonitorInfo> monitors) = 0;
  // Completes the web view once its controller exists (the PanelReady event). A controller that
  // arrives after the panel closed is closed and released here.
  virtual void attach_controller(bool debug) = 0;
  // Shows the window once the page has its first state.
  virtual void show() = 0;
  // Destroys the window and the web view; does nothing when closed.
  virtual void close() = 0;
  // The page's content height in CSS pixels, clamped, and the window moved to fit.
  virtual void set_page_height(double css_pixels) = 0;
  // Recomputes the window's rectangle (display or DPI change).
  virtual void place() = 0;
  // JSON text to the page; ignored while there is no web view.
  virtual void post_json(std::string_view json) = 0;
  // The modal prompt offering the runtime's download page.
  virtual void show_runtime_missing() = 0;
};

}  // namespace glim
