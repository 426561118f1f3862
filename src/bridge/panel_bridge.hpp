// The panel in the user's browser: a loopback HTTP server (127.0.0.1 only) that shows the real
// panel page and carries its messages, so the page runs unchanged outside WebView2. The Linux
// hosts always show the panel this way; the Windows program does when WebView2 cannot.
//
// The browser opens a small host page that frames the panel page. A script placed in front of
// the panel page's own script gives it a `window.chrome.webview` whose postMessage and
// "message" events travel through the host page: the panel page's content security policy lets
// it make no request of its own, and it makes none. The host page posts the page's commands in
// order to "message" and receives state documents as server-sent events from "events".
//
// Access (see panel_gate.hpp): the browser is handed a link with a one-time code, never a
// lasting secret, and nothing secret is logged or printed. Where other users of the machine
// can read a program's command line (Linux), the browser is pointed at a file only the user
// can read that holds the link, and a spent code there is replaced by a fresh one.
//
// Threads: the server runs on its own thread; commands wait in an inbox that the UI thread
// drains into the App's event queue (`drain`), after `wake` has told it to look. Everything
// the PanelHost interface does runs on the UI thread.
//
// Implements: PanelHost (PanelBridge). Not implemented: nothing. Falls back: none; when the
// server cannot listen, start fails with the system's text.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/panel_host.hpp"
#include "bridge/loopback_server.hpp"
#include "bridge/panel_gate.hpp"
#include "core/result.hpp"

namespace glim {

enum class BrowserLaunch : uint8_t { Never, OnOpen };
// Program: serves from start() to stop(). Panel: serves while the panel is open and closes its
// port (and forgets its session) when the panel closes.
enum class BridgeLifetime : uint8_t { Program, Panel };

struct PanelBridgeOptions {
  std::string page;   // the finished panel page
  uint16_t port = 0;  // 0: any free port
  BrowserLaunch browser = BrowserLaunch::OnOpen;
  BridgeLifetime lifetime = BridgeLifetime::Program;
  // Not empty: the link lives in this file (mode 0600, a page that forwards to it) and the
  // browser is opened on the file. Empty: the browser is opened on the link itself.
  std::filesystem::path link_file;
  // Opens a link or file in the user's default browser (the system port's shell).
  std::function<void(std::string_view target)> open_browser;
  std::function<void(std::string_view line)> log;
  // Called from the server's thread when a command waits in the inbox.
  std::function<void()> wake;
  LoopbackLimits limits;
};

class PanelBridge final : public PanelHost, private LoopbackHandler {
 public:
  explicit PanelBridge(PanelBridgeOptions options);
  ~PanelBridge() override;
  PanelBridge(const PanelBridge&) = delete;
  PanelBridge& operator=(const PanelBridge&) = delete;

  // Binds 127.0.0.1 and starts serving. Fails when the port cannot be bound.
  Result<void> start();
  void stop();
  bool serving() const { return server_.running(); }
  uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:<port>/": where the bridge listens (no way in by itself).
  std::string address() const;
  // A new one-time link into the panel, good for kCodeSeconds; for tests and the browser.
  std::string new_link();

  // Hands every waiting command to `post` (UI thread), in arrival order.
  void drain(const std::function<void(std::string)>& post);
  // A JSON text served at "world": what the host's world looks like, for checks from outside.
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
  void show_runtime_missing(std::string_view text) override;
  double page_height() const { return page_height_; }

  // The panel page with the bridge's webview script in front of its first script.
  static std::string with_shim(std::string_view page);

 private:
  struct Subscriber {
    std::deque<std::pair<std::string, std::string>> queue;  // event name, data
    bool closed = false;
  };

  // LoopbackHandler (the server's thread).
  HttpResponse respond(const HttpRequest& request) override;
  std::string stream_data(uint64_t stream, bool& ended) override;
  void stream_closed(uint64_t stream) override;
  bool retire() override;

  void publish(std::string event, std::string data);
  void log(std::string_view line) const;
  // Puts a fresh code into the link file (mutex held).
  void refresh_link_file_locked();

  PanelBridgeOptions options_;
  std::string shimmed_page_;
  LoopbackServer server_;

  mutable std::mutex mutex_;
  PanelGate gate_;
  std::string file_code_;
  std::deque<std::string> inbox_;
  std::map<uint64_t, Subscriber> subscribers_;
  uint64_t next_stream_ = 1;
  std::string status_;
  bool opened_ = false;              // opened by the program (a key, the tray corner, "--open")
  std::optional<double> retire_at_;  // Panel lifetime: closed, serving ends by then
  double page_height_ = 780.0;
};

// Writes `text` to `file` readable and writable by the user alone (replacing it whole).
Result<void> write_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace glim
