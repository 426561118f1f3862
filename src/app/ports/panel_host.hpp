// The control panel's window as the App sees it: a host that shows the panel page and carries
// its messages. The Windows host is a WebView2 pop-up beside the notification-area icon; the
// Linux preview serves the same page to a browser over a loopback bridge. Messages from the
// page reach the App as queued WebMessage events, never through this interface.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace glim {

class PanelHost {
 public:
  virtual ~PanelHost() = default;

  // Opens the panel unless it is open; the window stays hidden until the page is ready.
  // A failure (no web view runtime, no window) is logged by the host; the App then offers
  // the runtime prompt.
  virtual Result<void> open() = 0;
  // A web view controller is waiting to be attached (the PanelReady event).
  virtual void attach_controller(bool debug) = 0;
  // The page sent "ready" and has its first state document: show the window.
  virtual void show() = 0;
  // Destroys the panel. The caller saves afterwards where that is due.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // A page exists to post to (open, with a web view attached).
  virtual bool has_page() const = 0;
  // Hands one serialised JSON document to the page; failures are ignored.
  virtual void post_json(std::string_view json) = 0;
  // The page's content height in CSS pixels as the page reported it; the host limits it to
  // what the panel accepts (clamp_page_height) and re-places the window.
  virtual void set_page_height(double css_pixels) = 0;
  // Re-places the window for a new display layout.
  virtual void place() = 0;
  // Tells the user the panel cannot be shown (the web view runtime is missing) and offers
  // the way to fix it; `text` is that prompt in the user's language.
  virtual void show_runtime_missing(std::string_view text) = 0;
};

}  // namespace glim
