// The panel in the Linux preview: a loopback HTTP server that shows the real panel page in
// the user's browser and carries its messages, so the page runs unchanged outside WebView2.
//
// The browser opens a small host page (the token in its address) that frames the panel page.
// A script placed in front of the panel page's own script gives it a `window.chrome.webview`
// whose postMessage and "message" events travel through the host page: the panel page's
// content security policy lets it make no request of its own, and it makes none. The host
// page posts the page's commands in order to /message and receives state documents as
// server-sent events from /events. Every request must carry the per-run token and a loopback
// Host header.
//
// Threads: the server runs on its own threads; commands wait in an inbox that the UI thread
// drains into the App's event queue (`drain`), after `wake` has told it to look. Everything
// the PanelHost interface does runs on the UI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ports/panel_host.hpp"
#include "core/result.hpp"

namespace httplib {
class Server;
}

namespace glim {

enum class BrowserLaunch : uint8_t { Never, OnOpen };

struct PanelBridgeOptions {
  std::string page;   // the finished panel page
  uint16_t port = 0;  // 0: any free port
  BrowserLaunch browser = BrowserLaunch::OnOpen;
  // Opens a link in the user's default browser (the system port's shell).
  std::function<void(std::string_view url)> open_browser;
  std::function<void(std::string_view line)> log;
  // Called from the server's threads when a command waits in the inbox.
  std::function<void()> wake;
};

class PanelBridge final : public PanelHost {
 public:
  explicit PanelBridge(PanelBridgeOptions options);
  ~PanelBridge() override;
  PanelBridge(const PanelBridge&) = delete;
  PanelBridge& operator=(const PanelBridge&) = delete;

  // Binds 127.0.0.1 and starts serving. Fails when the port cannot be bound.
  Result<void> start();
  void stop();
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address that opens the panel in a browser.
  std::string url() const;

  // Hands every waiting command to `post` (UI thread), in arrival order.
  void drain(const std::function<void(std::string)>& post);
  // A JSON text served at /world: what the host's world looks like, for checks from outside.
  void set_status(std::string json);

  // PanelHost.
  Result<void> open() override;
  void attach_controller(bool) override {}
  void show() override;
  void close() override;
  bool is_open() const override;
  bool has_page() const override;
  void post_json(std::string_view json) override;
  void set_page_height(double css_pixels) override;
  void place() override {}
  void show_runtime_missing() override;
  double page_height() const { return page_height_; }

  // The panel page with the bridge's webview script in front of its first script.
  static std::string with_shim(std::string_view page);

 private:
  struct Subscriber;
  void publish(std::string event, std::string data);
  bool authorised(const void* request) const;
  void log(std::string_view line) const;

  PanelBridgeOptions options_;
  std::string token_;
  std::string shimmed_page_;
  uint16_t port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> inbox_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  std::string status_ = "{}";
  bool opened_ = false;  // opened by the program (a key, the tray corner, "--open")
  bool stopping_ = false;
  double page_height_ = 780.0;
};

}  // namespace glim
