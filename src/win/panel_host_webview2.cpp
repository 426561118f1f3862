#include "win/panel_host_webview2.hpp"

// windows.h (through the header) first: the shell and DWM headers build on it.
#include <dwmapi.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "app/events.hpp"
#include "app/os_helpers.hpp"
#include "app/runtime_version.hpp"
#include "win/webview2_handlers.hpp"
#include "win/webview2_options.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

using Microsoft::WRL::ComPtr;
using namespace webview2;

constexpr UINT kTrayIconId = 1;
constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kCornerRound = 2;        // DWMWCP_ROUND

using EnvironmentHandler = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     HRESULT, ICoreWebView2Controller*>;
using WebMessageHandler = ComHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationHandler = ComHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                     ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowHandler = ComHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;

// "0x80070002 The system cannot find the file specified."
std::string hresult_text(HRESULT hr) {
  return fmt::format("0x{:08X} {}", static_cast<uint32_t>(hr),
                     error_text(static_cast<unsigned long>(hr)));
}

// A string the runtime allocated, as UTF-8, freed on the way.
std::string take_string(LPWSTR s) {
  std::string text = s != nullptr ? to_utf8(s) : std::string();
  CoTaskMemFree(s);
  return text;
}

void post(EventKind kind) { post_event(Event::of(kind)); }

// What the page handlers of one attached web view share: how many navigations have started
// (the first is the host's own), and the source of the document whose messages are accepted.
struct PageGuard {
  uint32_t navigations = 0;
  std::string source;  // pinned by the first accepted message
};

}  // namespace

LRESULT CALLBACK panel_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) post(EventKind::PanelDismissed);
      return 0;
    case WM_CLOSE: post(EventKind::PanelDismissed); return 0;
    case WM_DPICHANGED: post(EventKind::DisplayChanged); return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

bool register_panel_window_class(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, kPanelClassName, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = panel_window_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kPanelClassName;
  return RegisterClassExW(&wc) != 0;
}

int runtime_missing_prompt(SystemPort& system, const std::wstring& text) {
  const int answer = MessageBoxW(nullptr, text.c_str(), L"glimmet",
                                 MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
  if (answer == IDYES) open_url(system, kRuntimeDownloadUrl);
  return answer;
}

Panel::Panel(PanelDeps deps) : deps_(std::move(deps)) {
  if (!deps_.load_api) {
    SystemPort* system = deps_.system;
    std::filesystem::path dir = deps_.local_dir;
    deps_.load_api = [system, dir]() {
      return load_webview2_api(*system, dir, embedded_webview2_loader());
    };
  }
  register_panel_window_class(deps_.instance);
}

Panel::~Panel() {
  close();
  if (slot_->controller) {
    slot_->controller->Close();
    slot_->controller.Reset();
  }
}

void Panel::log(std::string_view line) const {
  if (deps_.log) deps_.log(line);
}

Result<void> Panel::open() {
  if (open_) return {};

  // Anchor: the tray icon's centre, else the cursor.
  NOTIFYICONIDENTIFIER icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = deps_.message_window;
  icon.uID = kTrayIconId;
  icon.guidItem = GUID_NULL;
  RECT icon_rect{};
  std::optional<PxRect> tray;
  PanelPoint anchor;
  if (SUCCEEDED(Shell_NotifyIconGetRect(&icon, &icon_rect))) {
    tray = PxRect{icon_rect.left, icon_rect.top, icon_rect.right, icon_rect.bottom};
    anchor = tray_anchor(*tray);
  } else {
    POINT cursor{};
    GetCursorPos(&cursor);
    anchor = {cursor.x, cursor.y};
  }

  std::vector<MonitorInfo> monitors;
  if (deps_.desktop != nullptr) {
    monitors = deps_.desktop->monitors();
    sort_monitors(monitors);
  }
  const std::optional<size_t> chosen = choose_panel_monitor(monitors, anchor);
  if (!chosen) return {};  // nowhere to show it: not opened, nothing to tell the user

  if (deps_.debug) log("panel: opening");

  const Result<WebView2Api> api = deps_.load_api();
  loader_kind_ = api.ok() ? win::loader_kind(*api) : std::string_view("none");
  if (!api.ok()) {
    log("WebView2 loader could not be loaded");
    if (deps_.debug) log("panel: loader: " + api.error().text);
    return fail("WebView2 loader could not be loaded");
  }
  LPWSTR version = nullptr;
  const HRESULT version_hr = api->available_version(nullptr, &version);
  const std::string version_text = take_string(version);
  if (FAILED(version_hr) || version_text.empty()) {
    log("WebView2 runtime missing");
    return fail("WebView2 runtime missing", version_hr);
  }
  if (deps_.debug) log("panel: webview2 runtime " + version_text);
  // An older runtime may lack what the host calls; it is offered the same download as none.
  if (!runtime_is_recent_enough(version_text, kNeededRuntimeVersion)) {
    log(fmt::format("WebView2 runtime {} is older than {}", version_text, kNeededRuntimeVersion));
    return fail("WebView2 runtime missing", version_hr);
  }

  const MonitorInfo& monitor = monitors[*chosen];
  placement_ = PanelPlacement{monitor.scale, monitor.work, tray};
  const PanelRect r = place_panel(placement_, page_height_);

  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPanelClassName, L"glimmet",
                              WS_POPUP | WS_CLIPCHILDREN, r.x, r.y, r.width, r.height, nullptr,
                              nullptr, deps_.instance, nullptr);
  if (hwnd == nullptr) {
    const DWORD error = GetLastError();
    log("panel window: " + error_text(error));
    return fail("panel window: " + error_text(error), static_cast<int32_t>(error));
  }
  // Rounded corners where the system has them; older systems refuse, which is fine.
  const DWORD corners = kCornerRound;
  DwmSetWindowAttribute(hwnd, kCornerPreference, &corners, sizeof corners);

  open_ = true;
  hwnd_ = hwnd;
  shown_ = false;
  const uint64_t opening = ++openings_;
  slot_->opening = opening;

  // The environment, then the controller; both complete later on this thread. What completes
  // for an opening that is no longer the panel's (closed, or closed and opened again) is
  // dropped: a late controller is closed at once, a late failure goes unreported.
  std::shared_ptr<Slot> slot = slot_;
  std::function<void(std::string_view)> log_line = deps_.log;
  auto on_controller = [slot, log_line, opening](HRESULT hr, ICoreWebView2Controller* controller) {
    if (slot->opening != opening) {
      if (SUCCEEDED(hr) && controller != nullptr) controller->Close();
      return S_OK;
    }
    if (FAILED(hr) || controller == nullptr) {
      if (log_line) log_line("webview controller: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
      post(EventKind::PanelFailed);
      return S_OK;
    }
    if (slot->controller) slot->controller->Close();  // one request per opening; never two
    slot->controller = controller;
    slot->made_for = opening;
    post(EventKind::PanelReady);
    return S_OK;
  };
  auto on_environment = [slot, log_line, hwnd, opening, on_controller](
                            HRESULT hr, ICoreWebView2Environment* environment) {
    if (slot->opening != opening) return S_OK;
    if (FAILED(hr) || environment == nullptr) {
      if (log_line) log_line("webview env: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
      post(EventKind::PanelFailed);
      return S_OK;
    }
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler =
        ControllerHandler::make(kIidControllerCompletedHandler, on_controller);
    const HRESULT call =
        handler ? environment->CreateCoreWebView2Controller(hwnd, handler.Get()) : E_OUTOFMEMORY;
    if (FAILED(call)) {
      if (log_line) log_line("webview controller: " + hresult_text(call));
      post(EventKind::PanelFailed);
    }
    return S_OK;
  };
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler =
      EnvironmentHandler::make(kIidEnvironmentCompletedHandler, on_environment);
  const std::filesystem::path user_data = deps_.local_dir / L"WebView2";
  // Our own options object rather than none: the documented defaults plus the runtime we target,
  // as loaders that stand in for Microsoft's pass one.
  ComPtr<ICoreWebView2EnvironmentOptions> options =
      EnvironmentOptions::make(to_wide(kNeededRuntimeVersion));
  const HRESULT hr = handler && options ? api->create_environment(nullptr, user_data.c_str(),
                                                                  options.Get(), handler.Get())
                                        : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    log("CreateCoreWebView2EnvironmentWithOptions: " + hresult_text(hr));
    close();
    return fail("CreateCoreWebView2EnvironmentWithOptions: " + hresult_text(hr), hr);
  }
  return {};
}

void Panel::attach_controller(bool debug) {
  if (debug) log("panel: controller ready");
  ComPtr<ICoreWebView2Controller> controller = std::move(slot_->controller);
  slot_->controller.Reset();
  const uint64_t made_for = std::exchange(slot_->made_for, 0);
  if (!controller) return;
  if (!open_ || made_for != slot_->opening) {
    // Made for a panel that has gone: it goes at once, whatever is open now.
    controller->Close();
    return;
  }

  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller->QueryInterface(kIidController2,
                                           reinterpret_cast<void**>(controller2.GetAddressOf())))) {
    controller2->put_DefaultBackgroundColor(kPanelBackground);
  }
  // Files dragged in from outside would be navigated to; the page takes none.
  ComPtr<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(controller->QueryInterface(kIidController4,
                                           reinterpret_cast<void**>(controller4.GetAddressOf())))) {
    controller4->put_AllowExternalDrop(FALSE);
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);

  ComPtr<ICoreWebView2> webview;
  const HRESULT hr = controller->get_CoreWebView2(webview.GetAddressOf());
  if (FAILED(hr) || !webview) {
    log("webview controller: " + hresult_text(FAILED(hr) ? hr : E_POINTER));
    controller->Close();
    post(EventKind::PanelFailed);
    return;
  }

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(settings.GetAddressOf())) && settings) {
    // A setting the runtime refuses is skipped.
    settings->put_AreDefaultContextMenusEnabled(debug ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(debug ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(kIidSettings3,
                                           reinterpret_cast<void**>(settings3.GetAddressOf())))) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(debug ? TRUE : FALSE);
    }
  }
  register_page_handlers(webview.Get());
  webview->NavigateToString(to_wide(deps_.page).c_str());
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  webview_ = std::move(webview);
  controller_ = std::move(controller);
}

void Panel::register_page_handlers(ICoreWebView2* webview) {
  EventRegistrationToken token{};
  auto guard = std::make_shared<PageGuard>();
  // Only the document the host loaded speaks: the message's source must be the web view's own
  // top-level document and the same document as the first message came from (every navigation
  // away from it is cancelled below).
  auto on_message = [guard](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (sender == nullptr || args == nullptr) return S_OK;
    LPWSTR raw = nullptr;
    const HRESULT source_hr = args->get_Source(&raw);
    const std::string source = take_string(std::exchange(raw, nullptr));
    const HRESULT document_hr = sender->get_Source(&raw);
    const std::string document = take_string(raw);
    if (FAILED(source_hr) || FAILED(document_hr) || source.empty() || source != document) {
      return S_OK;
    }
    if (guard->source.empty()) guard->source = source;
    if (source != guard->source) return S_OK;
    LPWSTR text = nullptr;
    // A message that is not a string is ignored.
    if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text != nullptr) {
      Event e = Event::of(EventKind::WebMessage);
      e.text = take_string(text);
      post_event(std::move(e));
    } else {
      CoTaskMemFree(text);
    }
    return S_OK;
  };
  if (auto h = WebMessageHandler::make(kIidWebMessageReceivedEventHandler, on_message)) {
    webview->add_WebMessageReceived(h.Get(), &token);
  }

  SystemPort* system = deps_.system;
  // The first navigation is the host's own (NavigateToString below); every later one is
  // cancelled, and links among them leave for the default browser.
  auto on_navigation = [system, guard](ICoreWebView2*,
                                       ICoreWebView2NavigationStartingEventArgs* args) {
    if (args == nullptr) return S_OK;
    if (guard->navigations++ == 0) return S_OK;
    args->put_Cancel(TRUE);
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return S_OK;
    const std::string text = take_string(uri);
    if (system != nullptr && (text.starts_with("http") || text.starts_with("mailto:"))) {
      open_url(*system, text);
    }
    return S_OK;
  };
  if (auto h = NavigationHandler::make(kIidNavigationStartingEventHandler, on_navigation)) {
    webview->add_NavigationStarting(h.Get(), &token);
  }

  // Never a second window: the link goes to the default browser and the request is handled.
  auto on_new_window = [system](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (args == nullptr) return S_OK;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_Uri(&uri))) {
      const std::string text = take_string(uri);
      if (system != nullptr) open_url(*system, text);
    }
    args->put_Handled(TRUE);
    return S_OK;
  };
  if (auto h = NewWindowHandler::make(kIidNewWindowRequestedEventHandler, on_new_window)) {
    webview->add_NewWindowRequested(h.Get(), &token);
  }
}

void Panel::show() {
  if (!open_) return;
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  shown_ = true;
}

void Panel::close() {
  webview_.Reset();
  if (controller_) {
    controller_->Close();
    controller_.Reset();
  }
  if (open_) DestroyWindow(hwnd_);
  slot_->opening = 0;
  open_ = false;
  shown_ = false;
  hwnd_ = nullptr;
}

void Panel::post_json(std::string_view json) {
  if (webview_) webview_->PostWebMessageAsJson(to_wide(json).c_str());
}

void Panel::set_page_height(double css_pixels) {
  page_height_ = clamp_page_height(css_pixels, page_height_);
  place();
}

void Panel::place() {
  if (!open_) return;
  const PanelRect r = place_panel(placement_, page_height_);
  SetWindowPos(hwnd_, HWND_TOPMOST, r.x, r.y, r.width, r.height, SWP_NOACTIVATE);
  if (controller_) controller_->put_Bounds(RECT{0, 0, r.width, r.height});
}

void Panel::show_runtime_missing(std::string_view text) {
  if (deps_.system == nullptr) return;
  if (*prompt_pending_) {
    if (deps_.debug) log("panel: the runtime prompt is up already");
    return;
  }
  *prompt_pending_ = true;
  run_modal(deps_.defer_modal, [system = deps_.system, pending = prompt_pending_,
                                 wide = to_wide(text)] {
    runtime_missing_prompt(*system, wide);
    *pending = false;
  });
}

}  // namespace glim::win
