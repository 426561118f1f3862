#include "bridge/panel_bridge.hpp"

#include <fmt/format.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <cstdio>

#include "app/panel_placement.hpp"

namespace glim {
namespace {

// Serving stops this long after a Panel-lifetime close even if a stream still holds on.
constexpr double kRetireGraceSeconds = 2.0;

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
<title>glimmet panel</title>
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
<iframe id="panel" title="glimmet panel" src="panel"></iframe>
<div id="closed" hidden>The panel was closed. Open it again from glimmet.</div>
<script>
"use strict";
const frame = document.getElementById("panel");
const waiting = [];
let connected = false;
let sending = Promise.resolve();
function forward(text) {
  sending = sending.then(() => fetch("message", { method: "POST", body: text,
    headers: { "Content-Type": "text/plain" } })).catch(() => {});
}
const events = new EventSource("events");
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

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void no_store(HttpResponse& res) {
  res.headers.emplace_back("Cache-Control", "no-store");
  res.headers.emplace_back("Referrer-Policy", "no-referrer");
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

HttpResponse plain(int status, std::string text) {
  HttpResponse res;
  res.status = status;
  no_store(res);
  res.content_type = "text/plain; charset=utf-8";
  res.body = std::move(text);
  return res;
}

// A page that forwards to the link at once; the browser opens it from a private file.
std::string link_page(std::string_view link) {
  return fmt::format(
      "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
      "content=\"no-referrer\">\n"
      "<meta http-equiv=\"refresh\" content=\"0; url={0}\">\n<title>glimmet panel</title>\n"
      "<a href=\"{0}\">Open the glimmet panel</a>\n",
      link);
}

std::string sse(const std::string& event, const std::string& data) {
  std::string text = "event: " + event + "\n";
  size_t from = 0;
  for (size_t nl; (nl = data.find('\n', from)) != std::string::npos; from = nl + 1) {
    text += "data: " + data.substr(from, nl - from) + "\n";
  }
  return text + "data: " + data.substr(from) + "\n\n";
}

}  // namespace

Result<void> write_private_file(const std::filesystem::path& file, std::string_view text) {
#ifdef _WIN32
  (void)file;
  (void)text;
  return fail("private files are not written on Windows");
#else
  const std::filesystem::path temporary = file.string() + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot write " + temporary.string(), errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail("cannot write " + temporary.string(), errno);
    }
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, 0600);  // whatever the umask made of it
  ::close(fd);
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return fail("cannot write " + file.string(), errno);
  }
  return {};
#endif
}

PanelBridge::PanelBridge(PanelBridgeOptions options)
    : options_(std::move(options)),
      shimmed_page_(with_shim(options_.page)),
      server_(*this, options_.limits),
      gate_(random_hex128) {}

PanelBridge::~PanelBridge() {
  stop();
  if (!options_.link_file.empty()) {
    std::error_code ignored;
    std::filesystem::remove(options_.link_file, ignored);
  }
}

std::string PanelBridge::with_shim(std::string_view page) {
  std::string out(page);
  const size_t at = out.find("<script");
  out.insert(at == std::string::npos ? out.size() : at, kShim);
  return out;
}

void PanelBridge::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

std::string PanelBridge::address() const { return fmt::format("http://127.0.0.1:{}/", port()); }

Result<void> PanelBridge::start() {
  if (server_.running()) return {};
  server_.stop();  // a retired server: its thread is done, its port closed
  const Result<uint16_t> bound = server_.start(options_.port);
  if (!bound) {
    return fail(fmt::format("panel bridge: cannot listen on 127.0.0.1:{} ({})", options_.port,
                            bound.error().text),
                bound.error().code);
  }
  {
    std::lock_guard lock(mutex_);
    gate_.revoke();
    gate_.set_port(*bound);
    file_code_.clear();
    retire_at_.reset();
    subscribers_.clear();
    refresh_link_file_locked();
  }
  log(fmt::format("panel bridge: listening on 127.0.0.1:{}", *bound));
  return {};
}

void PanelBridge::stop() { server_.stop(); }

std::string PanelBridge::new_link() {
  std::lock_guard lock(mutex_);
  return gate_.link(gate_.mint_code(seconds_now() + PanelGate::kCodeSeconds));
}

void PanelBridge::refresh_link_file_locked() {
  if (options_.link_file.empty()) return;
  if (!file_code_.empty()) gate_.forget_code(file_code_);
  // Only the user can read the file, so its code need not expire.
  file_code_ = gate_.mint_code(1e300);
  if (const auto written =
          write_private_file(options_.link_file, link_page(gate_.link(file_code_)));
      !written) {
    log("panel bridge: " + written.error().text);
  }
}

HttpResponse PanelBridge::respond(const HttpRequest& request) {
  std::unique_lock lock(mutex_);
  const GateDecision d = gate_.decide(request, seconds_now());
  if (d.status == 303) {
    // The file's code was spent: it gets a new one for the next opening.
    if (!file_code_.empty() && request.param("code") == file_code_) refresh_link_file_locked();
    HttpResponse res;
    res.status = 303;
    no_store(res);
    res.headers.emplace_back("Location", d.location);
    res.headers.emplace_back("Set-Cookie", d.set_cookie);
    return res;
  }
  if (!d.route) {
    HttpResponse res =
        plain(d.status, d.status == 403 ? "This link is not (or no longer) valid. "
                                          "Open the panel from glimmet again.\n"
                                        : std::string(status_reason(d.status)) + "\n");
    if (!d.allow.empty()) res.headers.emplace_back("Allow", d.allow);
    return res;
  }
  switch (*d.route) {
    case PanelRoute::HostPage: {
      HttpResponse res;
      no_store(res);
      res.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
      res.content_type = "text/html; charset=utf-8";
      res.body = std::string(kHostPage);
      return res;
    }
    case PanelRoute::Panel: {
      HttpResponse res;
      no_store(res);
      // Only the host page may frame the panel; the page's own policy governs the rest.
      res.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'self'");
      res.content_type = "text/html; charset=utf-8";
      res.body = shimmed_page_;
      return res;
    }
    case PanelRoute::World:
      if (status_.empty()) return plain(404, "Not Found\n");
      {
        HttpResponse res;
        no_store(res);
        res.content_type = "application/json";
        res.body = status_;
        return res;
      }
    case PanelRoute::Message:
      if (retire_at_) return plain(403, "The panel was closed.\n");
      inbox_.push_back(request.body);
      lock.unlock();
      if (options_.wake) options_.wake();
      {
        HttpResponse res;
        res.status = 204;
        no_store(res);
        return res;
      }
    case PanelRoute::Events: {
      HttpResponse res;
      no_store(res);
      res.content_type = "text/event-stream";
      res.stream = true;
      res.stream_id = next_stream_++;
      subscribers_[res.stream_id].closed = retire_at_.has_value();
      if (retire_at_) subscribers_[res.stream_id].queue.emplace_back("closed", "{}");
      return res;
    }
  }
  return plain(500, "\n");
}

std::string PanelBridge::stream_data(uint64_t stream, bool& ended) {
  std::lock_guard lock(mutex_);
  const auto it = subscribers_.find(stream);
  if (it == subscribers_.end()) {
    ended = true;
    return {};
  }
  std::string text;
  for (const auto& [event, data] : it->second.queue) text += sse(event, data);
  it->second.queue.clear();
  ended = it->second.closed;
  return text;
}

void PanelBridge::stream_closed(uint64_t stream) {
  std::lock_guard lock(mutex_);
  subscribers_.erase(stream);
}

bool PanelBridge::retire() {
  std::lock_guard lock(mutex_);
  return retire_at_ && (subscribers_.empty() || seconds_now() >= *retire_at_);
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
    for (auto& [id, sub] : subscribers_) {
      if (!sub.closed) sub.queue.emplace_back(event, data);
    }
  }
  server_.wake();
}

Result<void> PanelBridge::open() {
  bool retiring = false;
  {
    std::lock_guard lock(mutex_);
    retiring = retire_at_.has_value();
  }
  if (!server_.running() || retiring) {
    if (options_.lifetime == BridgeLifetime::Program) return fail("panel bridge: not running");
    if (const auto started = start(); !started) {
      log(started.error().text);
      return started;
    }
  }
  std::string target;
  {
    std::lock_guard lock(mutex_);
    opened_ = true;
    // A browser tab that is still connected is the panel already.
    for (const auto& [id, sub] : subscribers_) {
      if (!sub.closed) return {};
    }
    if (options_.browser != BrowserLaunch::OnOpen || !options_.open_browser) return {};
    if (!options_.link_file.empty()) {
      refresh_link_file_locked();
      target = options_.link_file.string();
    } else {
      target = gate_.link(gate_.mint_code(seconds_now() + PanelGate::kCodeSeconds));
    }
  }
  // The link itself is never logged: its code opens the panel once.
  log(fmt::format("panel: opening in the browser (127.0.0.1:{})", port()));
  options_.open_browser(target);
  return {};
}

void PanelBridge::show() { log("panel: page ready"); }

void PanelBridge::close() {
  {
    std::lock_guard lock(mutex_);
    opened_ = false;
    for (auto& [id, sub] : subscribers_) {
      if (sub.closed) continue;
      sub.queue.emplace_back("closed", "{}");
      sub.closed = true;
    }
    if (options_.lifetime == BridgeLifetime::Panel && server_.running()) {
      // The page is told, then the port closes; its cookie and codes die with the session.
      retire_at_ = seconds_now() + kRetireGraceSeconds;
      gate_.revoke();
      file_code_.clear();
    }
  }
  server_.wake();
}

bool PanelBridge::is_open() const {
  std::lock_guard lock(mutex_);
  if (opened_) return true;
  for (const auto& [id, sub] : subscribers_) {
    if (!sub.closed) return true;
  }
  return false;
}

bool PanelBridge::has_page() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, sub] : subscribers_) {
    if (!sub.closed) return true;
  }
  return false;
}

void PanelBridge::post_json(std::string_view json) { publish("state", std::string(json)); }

void PanelBridge::set_page_height(double css_pixels) {
  page_height_ = clamp_page_height(css_pixels, page_height_);
}

void PanelBridge::show_runtime_missing(std::string_view /*text*/) {
  log("panel bridge: the panel cannot be opened (the bridge is not running)");
}

}  // namespace glim
