// The control panel on Windows as the App sees it: the WebView2 pop-up when it can be made,
// else the same page in the user's default browser through the loopback bridge
// (bridge/panel_bridge.hpp, bound to 127.0.0.1, its port closed again when the panel closes).
//
// The browser is chosen always when asked for (--panel-in-browser, or "panelInBrowser" in the
// settings), and for one opening whenever WebView2 fails for any reason but a missing runtime:
// the loader cannot be loaded or lacks its entry points, the environment or the controller
// reports a failure, or the controller has not come 10 s after the opening. Each reason is
// logged. A missing runtime still gets the runtime prompt and no browser.
//
// Commands from the browser arrive on the bridge's thread; a private message-only window
// brings them to the UI thread as WebMessage events, and also carries the 10 s timer.
//
// Implements: PanelHost (FallbackPanel), over the WebView2 panel and the loopback bridge.
// Not implemented: nothing. Falls back: it is the fallback, from WebView2 to the browser.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/ports/panel_host.hpp"
#include "bridge/panel_bridge.hpp"
#include "win/panel_host_webview2.hpp"

namespace glim::win {

inline constexpr UINT kControllerTimeoutMs = 10000;

struct FallbackPanelDeps {
  HINSTANCE instance = nullptr;
  std::string page;  // the panel page, UTF-8 HTML
  std::function<void(std::string_view)> log;
  // Opens the one-time link in the default browser (ShellExecuteW by default).
  std::function<void(std::string_view link)> open_browser;
  // True when the browser is wanted always (asked again at every opening).
  std::function<bool()> browser_always;
  UINT controller_timeout_ms = kControllerTimeoutMs;
};

class FallbackPanel final : public PanelHost {
 public:
  FallbackPanel(Panel& webview, FallbackPanelDeps deps);
  ~FallbackPanel() override;
  FallbackPanel(const FallbackPanel&) = delete;
  FallbackPanel& operator=(const FallbackPanel&) = delete;

  Result<void> open() override;
  void attach_controller(bool debug) override;
  void show() override;
  void close() override;
  bool is_open() const override;
  bool has_page() const override;
  void post_json(std::string_view json) override;
  void set_page_height(double css_pixels) override;
  void place() override;
  void show_runtime_missing(std::string_view text) override;

  bool in_browser() const { return active_ == Active::Browser; }
  PanelBridge& bridge() { return bridge_; }

  // The private window's procedure (commands waiting, the controller timer).
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  enum class Active : uint8_t { None, WebView, Browser };
  Result<void> open_in_browser(std::string_view why);
  void on_controller_timeout();
  void drain();
  void log(std::string_view line) const;

  Panel* webview_;
  FallbackPanelDeps deps_;
  HWND hwnd_ = nullptr;
  PanelBridge bridge_;
  Active active_ = Active::None;
  bool prompt_due_ = false;  // the last opening found no runtime: the prompt is the answer
};

}  // namespace glim::win
