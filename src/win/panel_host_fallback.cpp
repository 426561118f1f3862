#include "win/panel_host_fallback.hpp"

#include <fmt/format.h>

#include "app/events.hpp"
#include "app/host_skeleton.hpp"

namespace glim::win {
namespace {

constexpr const wchar_t* kClassName = L"glimmet.panel.bridge";
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT_PTR kControllerTimer = 1;
// What Panel::open reports for a missing runtime: the one failure the browser does not fix.
constexpr std::string_view kRuntimeMissing = "WebView2 runtime missing";

PanelBridgeOptions bridge_options(const FallbackPanelDeps& deps, HWND* hwnd) {
  PanelBridgeOptions o;
  o.page = deps.page;
  o.port = 0;
  o.browser = BrowserLaunch::OnOpen;
  o.lifetime = BridgeLifetime::Panel;
  o.open_browser = deps.open_browser;
  o.log = deps.log;
  // The bridge's thread: the window brings its commands over to the UI thread.
  o.wake = [hwnd] {
    if (*hwnd != nullptr) PostMessageW(*hwnd, kDrainMessage, 0, 0);
  };
  return o;
}

}  // namespace

FallbackPanel::FallbackPanel(Panel& webview, FallbackPanelDeps deps)
    : webview_(&webview), deps_(std::move(deps)), bridge_(bridge_options(deps_, &hwnd_)) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = deps_.instance;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);  // fails harmlessly when registered already
  hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, deps_.instance,
                          nullptr);
  if (hwnd_ != nullptr) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FallbackPanel::~FallbackPanel() {
  bridge_.stop();
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

LRESULT CALLBACK FallbackPanel::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<FallbackPanel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr && message == kDrainMessage) {
    self->drain();
    return 0;
  }
  if (self != nullptr && message == WM_TIMER && wparam == kControllerTimer) {
    KillTimer(hwnd, kControllerTimer);
    self->on_controller_timeout();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void FallbackPanel::log(std::string_view line) const {
  if (deps_.log) deps_.log(line);
}

void FallbackPanel::drain() { bridge_.drain(post_web_message); }

Result<void> FallbackPanel::open_in_browser(std::string_view why) {
  log(fmt::format("panel: {}; opening it in the browser", why));
  const Result<void> opened = bridge_.open();
  if (opened) active_ = Active::Browser;
  return opened;
}

Result<void> FallbackPanel::open() {
  if (is_open()) return {};
  prompt_due_ = false;
  if (deps_.browser_always && deps_.browser_always())
    return open_in_browser("the browser is chosen");
  const Result<void> opened = webview_->open();
  if (!opened) {
    if (opened.error().text == kRuntimeMissing) {
      prompt_due_ = true;
      return opened;
    }
    return open_in_browser("WebView2 cannot open (" + opened.error().text + ")");
  }
  if (!webview_->is_open()) return {};  // nowhere to show it
  active_ = Active::WebView;
  if (hwnd_ != nullptr) SetTimer(hwnd_, kControllerTimer, deps_.controller_timeout_ms, nullptr);
  return {};
}

void FallbackPanel::on_controller_timeout() {
  if (active_ != Active::WebView || webview_->has_page() || webview_->controller_waiting()) return;
  log(fmt::format("panel: the WebView2 controller did not come within {} s",
                  deps_.controller_timeout_ms / 1000.0));
  // As any other controller failure: the App closes the panel and asks show_runtime_missing,
  // which opens the browser.
  post_event(Event::of(EventKind::PanelFailed));
}

void FallbackPanel::attach_controller(bool debug) {
  if (hwnd_ != nullptr) KillTimer(hwnd_, kControllerTimer);
  // A controller that comes after the panel went to the browser is closed by the web view.
  webview_->attach_controller(debug);
}

void FallbackPanel::show() {
  if (active_ == Active::Browser) {
    bridge_.show();
  } else {
    webview_->show();
  }
}

void FallbackPanel::close() {
  if (hwnd_ != nullptr) KillTimer(hwnd_, kControllerTimer);
  webview_->close();
  if (active_ == Active::Browser) bridge_.close();
  active_ = Active::None;
}

bool FallbackPanel::is_open() const {
  switch (active_) {
    case Active::WebView: return webview_->is_open();
    case Active::Browser: return bridge_.is_open();
    case Active::None: return false;
  }
  return false;
}

bool FallbackPanel::has_page() const {
  switch (active_) {
    case Active::WebView: return webview_->has_page();
    case Active::Browser: return bridge_.has_page();
    case Active::None: return false;
  }
  return false;
}

void FallbackPanel::post_json(std::string_view json) {
  if (active_ == Active::Browser) {
    bridge_.post_json(json);
  } else {
    webview_->post_json(json);
  }
}

void FallbackPanel::set_page_height(double css_pixels) {
  if (active_ == Active::Browser) {
    bridge_.set_page_height(css_pixels);
  } else {
    webview_->set_page_height(css_pixels);
  }
}

void FallbackPanel::place() {
  if (active_ == Active::WebView) webview_->place();
}

void FallbackPanel::show_runtime_missing(std::string_view text) {
  if (prompt_due_) {
    prompt_due_ = false;
    webview_->show_runtime_missing(text);
    return;
  }
  if (active_ == Active::Browser || is_open()) return;
  // The runtime is there but the environment or the controller failed (logged where it
  // happened) or never came: the browser instead.
  if (const Result<void> opened = open_in_browser("WebView2 failed"); !opened) {
    log("panel: the browser panel cannot open either: " + opened.error().text);
  }
}

}  // namespace glim::win
