// The control panel on Windows: a borderless, topmost tool window beside the notification-area
// icon hosting a WebView2 controller that shows the panel page. It is created on every opening
// and destroyed on every close, so at most one exists. WebView2 calls back on the UI thread;
// the callbacks only post events (PanelReady, PanelFailed, WebMessage) and the new controller
// waits in a slot until the dispatcher calls attach_controller. Only the page it loads speaks:
// every navigation after that first one is cancelled (links leave for the default browser),
// messages from any other document are dropped, files dropped on it from outside are refused,
// and a controller made for an earlier opening is closed, never attached to a later one.
//
// Implements: PanelHost (Panel) with WebView2. Not implemented: nothing. Falls back: not here;
// FallbackPanel (panel_host_fallback.hpp) opens the browser when this cannot open.
#pragma once

#include <windows.h>
// windows.h first.
#include <wrl/client.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/desktop.hpp"
#include "app/panel_placement.hpp"
#include "app/ports.hpp"
#include "app/ports/panel_host.hpp"
#include "core/result.hpp"
#include "win/embedded_data.hpp"
#include "win/modal_loops.hpp"
#include "win/sdk/webview2.hpp"
#include "win/webview2_loader.hpp"

namespace glim::win {

inline constexpr const wchar_t* kPanelClassName = L"glimmet.panel";
// The page's own background, shown until it paints.
inline constexpr webview2::COREWEBVIEW2_COLOR kPanelBackground = {255, 0x0E, 0x14, 0x34};
// Microsoft's download page for the Evergreen WebView2 runtime.
inline constexpr std::string_view kRuntimeDownloadUrl =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The panel window's procedure: deactivation and WM_CLOSE dismiss the panel, a DPI change is a
// display change; everything else is the default.
LRESULT CALLBACK panel_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Registers "glimmet.panel" unless it is registered already. False when that fails.
bool register_panel_window_class(HINSTANCE instance);

// The runtime-missing prompt saying `text`; opens the download page on Yes. Returns the box's
// answer.
int runtime_missing_prompt(SystemPort& system, const std::wstring& text);

struct PanelDeps {
  HINSTANCE instance = nullptr;
  HWND message_window = nullptr;  // owner of the tray icon (id 1)
  SystemPort* system = nullptr;   // links and the loader's files
  Desktop* desktop = nullptr;     // the monitor list
  std::function<void(std::string_view)> log;
  bool debug = false;
  std::filesystem::path local_dir;  // the local data folder
  std::string_view page;            // the panel page, UTF-8 HTML
  // Where the WebView2 entry points come from; the carried or built-in loader by default.
  std::function<Result<WebView2Api>()> load_api;
  // How the runtime prompt runs (from the program's loop); at once when empty.
  DeferModal defer_modal;
};

class Panel final : public PanelHost {
 public:
  explicit Panel(PanelDeps deps);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  Result<void> open() override;
  void attach_controller(bool debug) override;
  void show() override;
  void close() override;
  bool is_open() const override { return open_; }
  bool has_page() const override { return webview_ != nullptr; }
  void post_json(std::string_view json) override;
  void set_page_height(double css_pixels) override;
  void place() override;
  void show_runtime_missing(std::string_view text) override;

  // For tests and diagnostics.
  HWND hwnd() const { return hwnd_; }
  bool shown() const { return shown_; }
  double page_height() const { return page_height_; }
  const PanelPlacement& placement() const { return placement_; }
  bool controller_waiting() const { return slot_->controller != nullptr; }
  // Which loader the last opening used ("built-in" or the carried WebView2Loader.dll); empty
  // before the first.
  std::string_view loader_kind() const { return loader_kind_; }

 private:
  struct Slot {
    Microsoft::WRL::ComPtr<webview2::ICoreWebView2Controller> controller;
    uint64_t made_for = 0;  // the opening the waiting controller was made for
    uint64_t opening = 0;   // the opening now shown; 0 while closed
  };

  void log(std::string_view line) const;
  void register_page_handlers(webview2::ICoreWebView2* webview);

  PanelDeps deps_;
  bool open_ = false;
  HWND hwnd_ = nullptr;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<webview2::ICoreWebView2> webview_;
  double page_height_ = kPanelInitialHeightCss;
  PanelPlacement placement_;
  bool shown_ = false;
  uint64_t openings_ = 0;
  std::string_view loader_kind_;
  // The controller between its completion and attach_controller; shared with the completion
  // handlers, which may outlive an opening.
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  // The runtime prompt is queued or up: another request meanwhile adds no second one.
  std::shared_ptr<bool> prompt_pending_ = std::make_shared<bool>(false);
};

}  // namespace glim::win
