#include "sim/panel_bridge.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <random>

#include "app/panel_placement.hpp"

namespace glim {
namespace {

constexpr size_t kMaxMessageBytes = 1 << 20;
constexpr auto kKeepAlive = std::chrono::seconds(3);

// The panel page's window.chrome.webview, placed in front of the page's own script. Messages
// go to the framing host page, which alone talks to the server. Opened on its own (not
// framed), the page sees no host and shows its sample state.
constexpr std::string_view kShim = R"(<script>
(function () {
  "use strict";
  if (window.parent === window) return;
  var listeners = [];
  window.addEventListener("message", function (e) {
    if (e.source !== window.parent || e.origin !== location.origin) return;
    var m = e.data;
    if (!m || m.glimmet !== "state" || typeof m.json !== "string") return;
    var data;
    try { data = JSON.parse(m.json); } catch (err) { return; }
    listeners.slice().forEach(function (fn) { fn({ type: "message", data: data }); });
  });
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (text) {
      window.parent.postMessage({ glimmet: "post", text: String(text) }, location.origin);
    },
    addEventListener: function (type, fn) {
      if (type === "message" && typeof fn === "function") listeners.push(fn);
    },
    removeEventListener: function (type, fn) {
      var i = listeners.indexOf(fn);
      if (i >= 0) listeners.splice(i, 1);
    }
  };
})();
</script>
)";

// The page the browser opens: frames the panel page, relays its commands to the server one
// at a time and in order, and hands it the state documents the server sends.
constexpr std::string_view kHostPage = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src 'self'; frame-src 'self';">
<title>glimmet panel (preview)</title>
<style>
html, body { margin: 0; background: #05071a; color: #c8d3f5; font: 14px system-ui, sans-serif; }
body { display: flex; flex-direction: column; align-items: center; padding: 24px 0; }
iframe { border: 0; width: 660px; height: 780px; border-radius: 12px; display: block;
  box-shadow: 0 12px 40px rgba(0, 0, 0, 0.6); }
#closed { margin-top: 40px; }
#closed a { color: #8cd9ff; }
</style>
</head>
<body>
<iframe id="panel" title="glimmet panel" src="/panel?t=@TOKEN@"></iframe>
<div id="closed" hidden>The panel was closed. <a href="">Open it again</a></div>
<script>
"use strict";
const token = "@TOKEN@";
const frame = document.getElementById("panel");
const waiting = [];
let connected = false;
let sending = Promise.resolve();
function forward(text) {
  sending = sending.then(() => fetch("/message?t=" + token, { method: "POST", body: text,
    headers: { "Content-Type": "text/plain" } })).catch(() => {});
}
const events = new EventSource("/events?t=" + token);
events.addEventListener("open", () => {
  connected = true;
  while (waiting.length) forward(waiting.shift());
});
events.addEventListener("state", (e) => {
  frame.contentWindow.postMessage({ glimmet: "state", json: e.data }, location.origin);
});
events.addEventListener("closed", () => {
  events.close();
  frame.remove();
  document.getElementById("closed").hidden = false;
});
window.addEventListener("message", (e) => {
  if (e.source !== frame.contentWindow || e.origin !== location.origin) return;
  const m = e.data;
  if (!m || m.glimmet !== "post" || typeof m.text !== "string") return;
  try {
    const c = JSON.parse(m.text);
    if (c && c.cmd === "size" && typeof c.h === "number") {
      frame.style.height = Math.min(2000, Math.max(300, c.h)) + "px";
    }
  } catch (err) {}
  if (connected) forward(m.text); else waiting.push(m.text);
});
</script>
</body>
</html>
)";

std::string random_token() {
  std::random_device device;  // the kernel's random source
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void no_store(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace

struct PanelBridge::Subscriber {
  std::deque<std::pair<std::string, std::string>> queue;  // event name, data
  bool closed = false;
};

PanelBridge::PanelBridge(PanelBridgeOptions options)
    : options_(std::move(options)),
      token_(random_token()),
      shimmed_page_(with_shim(options_.page)) {}

PanelBridge::~PanelBridge() { stop(); }

std::string PanelBridge::with_shim(std::string_view page) {
  std::string out(page);
  const size_t at = out.find("<script");
  out.insert(at == std::string::npos ? out.size() : at, kShim);
  return out;
}

void PanelBridge::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

std::string PanelBridge::url() const {
  return fmt::format("http://127.0.0.1:{}/?t={}", port_, token_);
}

bool PanelBridge::authorised(const void* request) const {
  const auto& req = *static_cast<const httplib::Request*>(request);
  const std::string host = req.get_header_value("Host");
  const std::string port = fmt::format(":{}", port_);
  if (host != "127.0.0.1" + port && host != "localhost" + port) return false;
  return same_text(req.get_param_value("t"), token_);
}

Result<void> PanelBridge::start() {
  if (server_) return {};
  server_ = std::make_unique<httplib::Server>();
  httplib::Server& s = *server_;
  s.set_payload_max_length(kMaxMessageBytes);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (authorised(&req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_content(replace_all(std::string(kHostPage), "@TOKEN@", token_),
                    "text/html; charset=utf-8");
  });
  s.Get("/panel", [this](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    // Only the host page may frame the panel; the page's own policy governs the rest.
    res.set_header("Content-Security-Policy", "frame-ancestors 'self'");
    res.set_content(shimmed_page_, "text/html; charset=utf-8");
  });
  s.Get("/world", [this](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    std::lock_guard lock(mutex_);
    res.set_content(status_, "application/json");
  });
  s.Post("/message", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(req.body);
    }
    if (options_.wake) options_.wake();
    res.status = 204;
  });
  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    no_store(res);
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(mutex_);
      subscribers_.push_back(sub);
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(mutex_);
          changed_.wait_for(lock, kKeepAlive,
                            [&] { return !sub->queue.empty() || sub->closed || stopping_; });
          auto items = std::move(sub->queue);
          sub->queue.clear();
          const bool end = sub->closed || stopping_;
          lock.unlock();
          std::string text = items.empty() && !end ? ": keep-alive\n\n" : "";
          for (const auto& [event, data] : items) {
            text += "event: " + event + "\n";
            size_t from = 0;
            for (size_t nl; (nl = data.find('\n', from)) != std::string::npos; from = nl + 1) {
              text += "data: " + data.substr(from, nl - from) + "\n";
            }
            text += "data: " + data.substr(from) + "\n\n";
          }
          if (!text.empty() && !sink.write(text.data(), text.size())) return false;
          if (end) sink.done();
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(mutex_);
          std::erase(subscribers_, sub);
        });
  });

  const int bound = options_.port == 0
                        ? s.bind_to_any_port("127.0.0.1")
                        : (s.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (bound <= 0) {
    server_.reset();
    return fail(fmt::format("panel bridge: cannot listen on 127.0.0.1:{}", options_.port));
  }
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  log(fmt::format("panel bridge: listening on 127.0.0.1:{}", port_));
  return {};
}

void PanelBridge::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void PanelBridge::drain(const std::function<void(std::string)>& post) {
  std::deque<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(inbox_);
  }
  for (std::string& text : taken) post(std::move(text));
}

void PanelBridge::set_status(std::string json) {
  std::lock_guard lock(mutex_);
  status_ = std::move(json);
}

void PanelBridge::publish(std::string event, std::string data) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& sub : subscribers_) {
      if (!sub->closed) sub->queue.emplace_back(event, data);
    }
  }
  changed_.notify_all();
}

Result<void> PanelBridge::open() {
  if (!server_) return fail("panel bridge: not running");
  {
    std::lock_guard lock(mutex_);
    opened_ = true;
  }
  // A browser tab that is still connected is the panel already.
  if (has_page()) return {};
  if (options_.browser == BrowserLaunch::OnOpen && options_.open_browser) {
    log("panel: opening " + url());
    options_.open_browser(url());
  }
  return {};
}

void PanelBridge::show() { log("panel: page ready"); }

void PanelBridge::close() {
  {
    std::lock_guard lock(mutex_);
    opened_ = false;
    for (const auto& sub : subscribers_) {
      sub->queue.emplace_back("closed", "{}");
      sub->closed = true;
    }
  }
  changed_.notify_all();
}

bool PanelBridge::is_open() const {
  std::lock_guard lock(mutex_);
  if (opened_) return true;
  for (const auto& sub : subscribers_) {
    if (!sub->closed) return true;
  }
  return false;
}

bool PanelBridge::has_page() const {
  std::lock_guard lock(mutex_);
  for (const auto& sub : subscribers_) {
    if (!sub->closed) return true;
  }
  return false;
}

void PanelBridge::post_json(std::string_view json) { publish("state", std::string(json)); }

void PanelBridge::set_page_height(double css_pixels) {
  page_height_ = clamp_page_height(css_pixels, page_height_);
}

void PanelBridge::show_runtime_missing() {
  log("panel bridge: the panel cannot be opened (the bridge is not running)");
}

}  // namespace glim
