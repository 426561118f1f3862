// The panel's browser fallback against the real Win32 window manager and Winsock (under Wine)
// with stand-ins for the WebView2 runtime: which failures open the browser and which keep the
// runtime prompt, the controller that never comes, the browser chosen always, and the bridge's
// port closing with the panel.
#include <winsock2.h>
// winsock2.h before windows.h (through the headers below).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "app/events.hpp"
#include "unit/app_fakes.hpp"
#include "unit/app_test_support.hpp"
#include "unit/win_webview2_fakes.hpp"
#include "win/panel_host_webview2.hpp"
#include "win/panel_host_fallback.hpp"

namespace glim {
namespace {

using namespace glim::testing;

struct Script {
  bool loader_fails = false;
  HRESULT version_hr = S_OK;
  HRESULT create_hr = S_OK;
  HRESULT environment_hr = S_OK;
  FakeEnvironment environment;
  int creates = 0;
};
Script* g_fallback_script = nullptr;

HRESULT STDAPICALLTYPE version_of(PCWSTR, LPWSTR* out) {
  *out = nullptr;
  if (FAILED(g_fallback_script->version_hr)) return g_fallback_script->version_hr;
  *out = co_string(L"131.0.2903.70");
  return S_OK;
}

HRESULT STDAPICALLTYPE
create_environment(PCWSTR, PCWSTR, IUnknown*,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++g_fallback_script->creates;
  if (FAILED(g_fallback_script->create_hr)) return g_fallback_script->create_hr;
  const HRESULT hr = g_fallback_script->environment_hr;
  handler->Invoke(hr, FAILED(hr) ? nullptr : &g_fallback_script->environment);
  return S_OK;
}

std::vector<EventKind> take_kinds() {
  std::vector<EventKind> out;
  while (std::optional<Event> e = take_event()) out.push_back(e->kind);
  return out;
}

// Runs the thread's messages (the fallback's timer and wake-ups) for `ms`.
void pump_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool accepts_connections(uint16_t port) {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  WSACleanup();
  return ok;
}

class WinPanelFallbackTest : public ::testing::Test {
 protected:
  Script script;
  SystemSpy system;
  FakeDesktop desktop;
  std::vector<std::string> log;
  std::vector<std::string> browser;  // links handed to the default browser
  bool always = false;
  std::unique_ptr<win::Panel> webview;
  std::unique_ptr<win::FallbackPanel> panel;

  WinPanelFallbackTest() {
    g_fallback_script = &script;
    take_kinds();
    desktop.monitor_list = {{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
    win::register_panel_window_class(GetModuleHandleW(nullptr));
  }
  ~WinPanelFallbackTest() override {
    panel.reset();
    webview.reset();
    take_kinds();
    g_fallback_script = nullptr;
  }

  win::FallbackPanel& make(UINT timeout_ms = win::kControllerTimeoutMs) {
    win::PanelDeps deps;
    deps.instance = GetModuleHandleW(nullptr);
    deps.system = &system;
    deps.desktop = &desktop;
    deps.log = [this](std::string_view line) { log.emplace_back(line); };
    deps.local_dir = std::filesystem::temp_directory_path() / "glimmet-panel-tests";
    deps.page = "<!doctype html><p>panel</p>";
    deps.load_api = [this]() -> Result<win::WebView2Api> {
      if (script.loader_fails) return fail("no such file");
      return win::WebView2Api{create_environment, version_of, false};
    };
    webview = std::make_unique<win::Panel>(std::move(deps));
    win::FallbackPanelDeps f;
    f.instance = GetModuleHandleW(nullptr);
    f.page = "<!doctype html><p>panel</p>";
    f.log = [this](std::string_view line) { log.emplace_back(line); };
    f.open_browser = [this](std::string_view link) { browser.emplace_back(link); };
    f.browser_always = [this] { return always; };
    f.controller_timeout_ms = timeout_ms;
    panel = std::make_unique<win::FallbackPanel>(*webview, std::move(f));
    return *panel;
  }

  bool logged(std::string_view line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // The one link the browser got, with nothing lasting in it.
  uint16_t opened_port() const {
    EXPECT_EQ(browser.size(), 1u);
    std::smatch m;
    static const std::regex link(R"(http://127\.0\.0\.1:(\d+)/open\?code=[0-9a-f]{32})");
    if (browser.empty() || !std::regex_match(browser[0], m, link)) return 0;
    return static_cast<uint16_t>(std::stoi(m[1]));
  }
};

TEST_F(WinPanelFallbackTest, FailuresOtherThanAMissingRuntimeOpenTheBrowserAtOnce) {
  struct Case {
    const char* name;
    bool loader_fails;
    HRESULT create_hr;
    const char* why;
  } const cases[] = {
      {"loader", true, S_OK,
       "panel: WebView2 cannot open (WebView2 loader could not be loaded); "
       "opening it in the browser"},
      {"creation", false, E_INVALIDARG,
       "panel: WebView2 cannot open (CreateCoreWebView2EnvironmentWithOptions: 0x80070057 "},
  };
  for (const Case& c : cases) {
    script.loader_fails = c.loader_fails;
    script.create_hr = c.create_hr;
    log.clear();
    browser.clear();
    win::FallbackPanel& p = make();
    ASSERT_TRUE(p.open().ok()) << c.name;
    EXPECT_TRUE(p.in_browser()) << c.name;
    EXPECT_TRUE(p.is_open()) << c.name;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
      return l.starts_with(c.why);
    })) << c.name;
    const uint16_t port = opened_port();
    ASSERT_NE(port, 0) << c.name;
    EXPECT_TRUE(accepts_connections(port)) << c.name;
    // Closed as the panel would be: the page is told and the port closes.
    p.close();
    EXPECT_FALSE(p.is_open());
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
      pump_for(50);
      closed = !p.bridge().serving() && !accepts_connections(port);
    }
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST_F(WinPanelFallbackTest, AMissingRuntimeKeepsThePromptAndNoBrowser) {
  script.version_hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  win::FallbackPanel& p = make();
  const Result<void> r = p.open();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "WebView2 runtime missing");
  EXPECT_FALSE(p.in_browser());
  EXPECT_TRUE(browser.empty());
  EXPECT_FALSE(p.bridge().serving());
}

TEST_F(WinPanelFallbackTest, ALateFailureOrAControllerThatNeverComesOpensTheBrowser) {
  {
    script.environment_hr = E_FAIL;
    win::FallbackPanel& p = make();
    ASSERT_TRUE(p.open().ok());
    ASSERT_EQ(take_kinds(), std::vector<EventKind>{EventKind::PanelFailed});
    // What the App does with PanelFailed.
    p.close();
    p.show_runtime_missing("prompt");
    EXPECT_TRUE(p.in_browser());
    EXPECT_TRUE(logged("panel: WebView2 failed; opening it in the browser"));
    EXPECT_NE(opened_port(), 0);
  }
  {
    script.environment_hr = S_OK;
    browser.clear();
    log.clear();
    win::FallbackPanel& p = make(300);
    ASSERT_TRUE(p.open().ok());
    EXPECT_FALSE(p.in_browser());
    pump_for(100);
    EXPECT_TRUE(take_kinds().empty());  // still waiting
    pump_for(500);
    ASSERT_EQ(take_kinds(), std::vector<EventKind>{EventKind::PanelFailed});
    EXPECT_TRUE(logged("panel: the WebView2 controller did not come within 0.3 s"));
    p.close();
    p.show_runtime_missing("prompt");
    EXPECT_TRUE(p.in_browser());
    EXPECT_NE(opened_port(), 0);
    // The controller that comes after all is closed, not shown.
    FakeController late;
    script.environment.complete(S_OK, &late);
    EXPECT_TRUE(take_kinds().empty());
    EXPECT_EQ(late.closes, 1);
    EXPECT_TRUE(p.in_browser());
  }
}

TEST_F(WinPanelFallbackTest, TheBrowserChosenAlwaysLeavesWebView2Alone) {
  always = true;
  win::FallbackPanel& p = make();
  ASSERT_TRUE(p.open().ok());
  EXPECT_TRUE(p.in_browser());
  EXPECT_EQ(script.creates, 0);
  EXPECT_TRUE(logged("panel: the browser is chosen; opening it in the browser"));
  EXPECT_NE(opened_port(), 0);
  // Opening again while open hands out no second link.
  ASSERT_TRUE(p.open().ok());
  EXPECT_EQ(browser.size(), 1u);
}

}  // namespace
}  // namespace glim
