// The panel host against the real Win32 window manager (under Wine) with stand-ins for the
// WebView2 runtime: the failure paths, the late controller, the set-up of the page and its
// navigation policy, the window procedure, the loader's carried path and the prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/events.hpp"
#include "app/strings.hpp"
#include "unit/app_fakes.hpp"
#include "unit/app_test_support.hpp"
#include "unit/win_webview2_fakes.hpp"
#include "win/embedded_data.hpp"
#include "win/panel_host_webview2.hpp"
#include "win/webview2_handlers.hpp"
#include "win/webview2_loader.hpp"
#include "win/webview2_options.hpp"
#include "win/wide.hpp"

namespace glim {
namespace {

using namespace glim::testing;
using win::Panel;

// What the stand-in loader entry points do; plain function pointers, so the script is global.
struct ApiScript {
  HRESULT version_hr = S_OK;
  std::wstring version = L"131.0.2903.70";
  HRESULT create_hr = S_OK;
  HRESULT environment_hr = S_OK;
  FakeEnvironment environment;
  std::wstring user_data;
  int creates = 0;
  // What the options object handed to creation answered (empty: no object).
  std::wstring target_version;
  std::wstring arguments;
  std::wstring language;
  BOOL single_sign_on = -1;
};
ApiScript* g_script = nullptr;

HRESULT STDAPICALLTYPE scripted_version(PCWSTR, LPWSTR* out) {
  *out = nullptr;
  if (FAILED(g_script->version_hr)) return g_script->version_hr;
  *out = co_string(g_script->version);
  return S_OK;
}

HRESULT STDAPICALLTYPE
scripted_create(PCWSTR, PCWSTR user_data, IUnknown* options,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++g_script->creates;
  g_script->user_data = user_data;
  ICoreWebView2EnvironmentOptions* o = nullptr;
  if (options != nullptr &&
      SUCCEEDED(options->QueryInterface(kIidEnvironmentOptions, reinterpret_cast<void**>(&o)))) {
    auto read = [o](HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
      LPWSTR text = nullptr;
      const HRESULT hr = (o->*get)(&text);
      std::wstring out = SUCCEEDED(hr) && text != nullptr ? text : L"?";
      CoTaskMemFree(text);
      return out;
    };
    using I = ICoreWebView2EnvironmentOptions;
    g_script->target_version = read(&I::get_TargetCompatibleBrowserVersion);
    g_script->arguments = read(&I::get_AdditionalBrowserArguments);
    g_script->language = read(&I::get_Language);
    o->get_AllowSingleSignOnUsingOSPrimaryAccount(&g_script->single_sign_on);
    o->Release();
  }
  if (FAILED(g_script->create_hr)) return g_script->create_hr;
  // The runtime completes later; for the host there is no difference.
  handler->Invoke(g_script->environment_hr,
                  FAILED(g_script->environment_hr) ? nullptr : &g_script->environment);
  return S_OK;
}

std::vector<Event> drain_events() {
  std::vector<Event> events;
  while (std::optional<Event> e = take_event()) events.push_back(std::move(*e));
  return events;
}

std::vector<EventKind> kinds(const std::vector<Event>& events) {
  std::vector<EventKind> out;
  for (const Event& e : events) out.push_back(e.kind);
  return out;
}

int panel_windows() {
  int n = 0;
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, win::kPanelClassName, nullptr));) ++n;
  return n;
}

constexpr std::string_view kPage = "<!doctype html><p>Schnee ❄ снег</p>";

class WinPanelTest : public ::testing::Test {
 protected:
  ApiScript script;
  SystemSpy system;
  FakeDesktop desktop;
  std::vector<std::string> log;
  bool loader_fails = false;
  win::DeferModal defer_modal;
  std::unique_ptr<Panel> panel;

  WinPanelTest() {
    g_script = &script;
    drain_events();
    desktop.monitor_list = {{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}};
  }
  ~WinPanelTest() override {
    panel.reset();
    drain_events();
    g_script = nullptr;
  }

  Panel& make(bool debug = false) {
    win::PanelDeps deps;
    deps.instance = GetModuleHandleW(nullptr);
    deps.system = &system;
    deps.desktop = &desktop;
    deps.log = [this](std::string_view line) { log.emplace_back(line); };
    deps.debug = debug;
    deps.local_dir = std::filesystem::temp_directory_path() / "glimmet-panel-tests";
    deps.page = kPage;
    deps.load_api = [this]() -> Result<win::WebView2Api> {
      if (loader_fails) return fail("no such file");
      return win::WebView2Api{scripted_create, scripted_version, false};
    };
    deps.defer_modal = defer_modal;
    panel = std::make_unique<Panel>(std::move(deps));
    return *panel;
  }

  bool logged(std::string_view prefix) const {
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(WinPanelTest, WithoutARuntimeOrLoaderNoWindowOpens) {
  struct Case {
    const char* name;
    bool loader_fails;
    HRESULT version_hr;
    std::wstring version;
    const char* result;
    const char* line;
  } const cases[] = {
      {"loader", true, S_OK, L"1.0", "WebView2 loader could not be loaded",
       "WebView2 loader could not be loaded"},
      {"no runtime", false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"",
       "WebView2 runtime missing", "WebView2 runtime missing"},
      {"empty version", false, S_OK, L"", "WebView2 runtime missing", "WebView2 runtime missing"},
      // Older than the host needs: offered the download like a missing one, never called.
      {"old runtime", false, S_OK, L"80.0.361.48", "WebView2 runtime missing",
       "WebView2 runtime 80.0.361.48 is older than 86.0.622.38"},
      {"unreadable version", false, S_OK, L"latest", "WebView2 runtime missing",
       "WebView2 runtime latest is older than 86.0.622.38"},
  };
  for (const Case& c : cases) {
    loader_fails = c.loader_fails;
    script.version_hr = c.version_hr;
    script.version = c.version;
    log.clear();
    Panel& p = make();
    const Result<void> r = p.open();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text, c.result) << c.name;
    EXPECT_EQ(log, std::vector<std::string>{c.line}) << c.name;
    EXPECT_FALSE(p.is_open());
    EXPECT_EQ(panel_windows(), 0) << c.name;
    EXPECT_EQ(script.creates, 0);
  }
}

TEST_F(WinPanelTest, TheBuiltInLoaderReportsTheMissingRuntime) {
  LPWSTR version = nullptr;
  if (SUCCEEDED(win::builtin_available_browser_version(nullptr, &version))) {
    CoTaskMemFree(version);
    GTEST_SKIP() << "a WebView2 runtime is installed here";
  }
  EXPECT_EQ(version, nullptr);
  win::PanelDeps deps;
  deps.instance = GetModuleHandleW(nullptr);
  deps.system = &system;
  deps.desktop = &desktop;
  deps.log = [this](std::string_view line) { log.emplace_back(line); };
  deps.local_dir = std::filesystem::temp_directory_path() / "glimmet-panel-tests";
  Panel p(std::move(deps));  // the real loader: carried when the build has one, else built in
  const Result<void> r = p.open();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(logged("WebView2 runtime missing") || logged("WebView2 loader could not be loaded"));
  EXPECT_EQ(panel_windows(), 0);
  EXPECT_EQ(win::builtin_create_environment(nullptr, L"x", nullptr, nullptr), E_POINTER);
}

// EdgeUpdate's per-user records of the runtime, written for one test and removed after it. The
// test runs only where no runtime is recorded (a fresh Wine prefix): it never touches real ones.
class RuntimeRecords {
 public:
  static constexpr const wchar_t* kClients =
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static constexpr const wchar_t* kClientState =
      L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  static bool any() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const wchar_t* key : {kClients, kClientState}) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &k) == ERROR_SUCCESS) {
          RegCloseKey(k);
          return true;
        }
      }
    }
    return false;
  }
  ~RuntimeRecords() { clear(); }
  void set(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  void clear() {
    for (const wchar_t* key : {kClients, kClientState}) {
      RegDeleteKeyExW(HKEY_CURRENT_USER, key, KEY_WOW64_32KEY, 0);
    }
  }
};

TEST_F(WinPanelTest, TheBuiltInLoaderReadsTheRecordsAndRefusesAnOldRuntime) {
  if (RuntimeRecords::any()) GTEST_SKIP() << "a WebView2 runtime is recorded here";
  auto version = []() -> std::wstring {
    LPWSTR v = nullptr;
    const HRESULT hr = win::builtin_available_browser_version(nullptr, &v);
    std::wstring out = SUCCEEDED(hr) && v != nullptr ? v : L"(none)";
    CoTaskMemFree(v);
    return out;
  };
  auto create = []() {
    auto handler = win::ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>::
        make(kIidEnvironmentCompletedHandler, [](HRESULT, ICoreWebView2Environment*) {
          ADD_FAILURE() << "no runtime library exists here to complete anything";
          return S_OK;
        });
    return win::builtin_create_environment(nullptr, L"x", nullptr, handler.Get());
  };
  const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  RuntimeRecords records;
  struct Case {
    const char* name;
    const wchar_t* pv;      // null: no value
    const wchar_t* folder;  // null: no value
    std::wstring version;
    HRESULT created;
  } const cases[] = {
      {"recorded version", L"131.0.2903.70", nullptr, L"131.0.2903.70",
       HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"only the folder", nullptr, L"C:\\nowhere\\EdgeWebView\\Application\\131.0.2903.70",
       L"131.0.2903.70", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"an old runtime", L"80.0.361.48", nullptr, L"80.0.361.48", missing},
      {"uninstalled", L"0.0.0.0", nullptr, L"(none)", missing},
  };
  for (const Case& c : cases) {
    records.clear();
    if (c.pv) records.set(RuntimeRecords::kClients, L"pv", c.pv);
    if (c.folder) records.set(RuntimeRecords::kClientState, L"EBWebView", c.folder);
    EXPECT_EQ(version(), c.version) << c.name;
    EXPECT_EQ(create(), c.created) << c.name;
  }

  // The panel with the built-in entry points offers the download for the old runtime.
  records.clear();
  records.set(RuntimeRecords::kClients, L"pv", L"80.0.361.48");
  win::PanelDeps deps;
  deps.instance = GetModuleHandleW(nullptr);
  deps.system = &system;
  deps.desktop = &desktop;
  deps.log = [this](std::string_view line) { log.emplace_back(line); };
  deps.local_dir = std::filesystem::temp_directory_path() / "glimmet-panel-tests";
  deps.load_api = []() -> Result<win::WebView2Api> {
    return win::WebView2Api{win::builtin_create_environment, win::builtin_available_browser_version,
                            true};
  };
  Panel p(std::move(deps));
  const Result<void> r = p.open();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "WebView2 runtime missing");
  EXPECT_EQ(log,
            std::vector<std::string>{"WebView2 runtime 80.0.361.48 is older than 86.0.622.38"});
  EXPECT_EQ(p.loader_kind(), "built-in");
  EXPECT_EQ(panel_windows(), 0);
}

// A thread timer whose procedure answers the runtime prompt with Yes; the box's own loop
// dispatches it.
void CALLBACK answer_prompt_yes(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (HWND box = FindWindowW(L"#32770", L"glimmet")) PostMessageW(box, WM_COMMAND, IDYES, 0);
}

TEST_F(WinPanelTest, TheRuntimePromptWaitsForTheLoopAndIsNeverStacked) {
  std::vector<std::function<void()>> queued;
  defer_modal = [&queued](std::function<void()> show) { queued.push_back(std::move(show)); };
  Panel& p = make();
  p.show_runtime_missing("prompt");
  p.show_runtime_missing("prompt");  // a second request while the first waits
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(FindWindowW(L"#32770", L"glimmet"), nullptr) << "nothing is shown by the request";

  SetTimer(nullptr, 0, 200, answer_prompt_yes);
  queued[0]();
  EXPECT_EQ(system.opened, std::vector<std::string>{std::string(win::kRuntimeDownloadUrl)});
  p.show_runtime_missing("prompt");  // answered: the next request prompts again
  EXPECT_EQ(queued.size(), 2u);
}

TEST_F(WinPanelTest, NoMonitorMeansNotOpenedAndNoFailure) {
  desktop.monitor_list.clear();
  Panel& p = make();
  EXPECT_TRUE(p.open().ok());
  EXPECT_FALSE(p.is_open());
  EXPECT_EQ(script.creates, 0);
}

TEST_F(WinPanelTest, OpensOneHiddenWindowPlacedOnTheWorkArea) {
  Panel& p = make(true);
  ASSERT_TRUE(p.open().ok());
  ASSERT_TRUE(p.is_open());
  ASSERT_TRUE(p.open().ok());  // already open: nothing more
  EXPECT_EQ(panel_windows(), 1);
  EXPECT_EQ(script.creates, 1);
  EXPECT_TRUE(logged("panel: opening"));
  EXPECT_TRUE(logged("panel: webview2 runtime 131.0.2903.70"));
  EXPECT_EQ(script.environment.parent, p.hwnd());
  EXPECT_TRUE(std::wstring_view(script.user_data).ends_with(L"glimmet-panel-tests\\WebView2"));
  // Our own options object: the documented defaults and the runtime we target.
  EXPECT_EQ(script.target_version, L"86.0.622.38");
  EXPECT_EQ(script.arguments, L"");
  EXPECT_EQ(script.language, L"");
  EXPECT_EQ(script.single_sign_on, FALSE);
  EXPECT_EQ(p.loader_kind(), "WebView2Loader.dll");

  HWND hwnd = p.hwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
            WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN),
            static_cast<LONG>(WS_POPUP | WS_CLIPCHILDREN));
  RECT r{};
  GetWindowRect(hwnd, &r);
  // No tray rectangle here, so the bottom-right corner of the work area.
  const PanelRect want = place_panel(p.placement(), 780);
  EXPECT_EQ(r.left, want.x);
  EXPECT_EQ(r.top, want.y);
  EXPECT_EQ(r.right - r.left, 660);
  EXPECT_EQ(r.bottom - r.top, 780);

  p.set_page_height(5000);  // 2000, then the work area's height less 16
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.bottom - r.top, 1024);
  EXPECT_EQ(p.page_height(), 2000);
  p.set_page_height(100);
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.bottom - r.top, 300);

  p.close();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(panel_windows(), 0);
}

TEST_F(WinPanelTest, AControllerArrivingAfterTheCloseIsClosedAndReleased) {
  Panel& p = make();
  ASSERT_TRUE(p.open().ok());
  ASSERT_NE(script.environment.pending, nullptr);
  p.close();
  drain_events();

  FakeController controller;
  script.environment.complete(S_OK, &controller);
  EXPECT_TRUE(drain_events().empty());  // nothing for the dispatcher to attach
  EXPECT_FALSE(p.controller_waiting());
  EXPECT_EQ(controller.closes, 1);
  EXPECT_EQ(controller.refs, 1);

  p.attach_controller(false);
  EXPECT_EQ(controller.closes, 1);
  EXPECT_FALSE(p.has_page());
  EXPECT_EQ(controller.webview.navigated, L"");
}

TEST_F(WinPanelTest, AControllerMadeForAnEarlierOpeningNeverReachesTheNextPanel) {
  // The earlier panel's controller completes after the next panel's, and before it.
  for (const bool earlier_first : {false, true}) {
    SCOPED_TRACE(earlier_first ? "earlier completes first" : "earlier completes last");
    Panel& p = make();
    ASSERT_TRUE(p.open().ok());
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* earlier =
        script.environment.detach();
    ASSERT_NE(earlier, nullptr);
    p.close();
    ASSERT_TRUE(p.open().ok());
    drain_events();

    FakeController stale, fresh;
    if (earlier_first) {
      earlier->Invoke(S_OK, &stale);
      script.environment.complete(S_OK, &fresh);
    } else {
      script.environment.complete(S_OK, &fresh);
      earlier->Invoke(S_OK, &stale);
    }
    earlier->Release();
    EXPECT_EQ(kinds(drain_events()), std::vector<EventKind>{EventKind::PanelReady});
    p.attach_controller(false);

    EXPECT_EQ(stale.closes, 1);
    EXPECT_EQ(stale.refs, 1);
    EXPECT_EQ(stale.webview.navigated, L"");
    EXPECT_EQ(fresh.closes, 0);
    EXPECT_EQ(fresh.webview.navigated, win::to_wide(kPage));
    ASSERT_TRUE(p.has_page());
    p.close();
    EXPECT_EQ(fresh.closes, 1);
    EXPECT_EQ(fresh.refs, 1);
  }
  // A failure reported for the earlier opening says nothing about the panel open now.
  Panel& p = make();
  ASSERT_TRUE(p.open().ok());
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* earlier = script.environment.detach();
  p.close();
  ASSERT_TRUE(p.open().ok());
  drain_events();
  log.clear();
  earlier->Invoke(E_ABORT, nullptr);
  earlier->Release();
  EXPECT_TRUE(drain_events().empty());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(p.is_open());
  p.close();
}

TEST_F(WinPanelTest, AttachSetsUpThePageAndItsPolicies) {
  Panel& p = make();
  ASSERT_TRUE(p.open().ok());
  FakeController controller;
  // A failed assertion leaves early: the panel lets go of the stand-in before it goes.
  struct CloseFirst {
    Panel& p;
    ~CloseFirst() { p.close(); }
  } close_first{p};
  script.environment.complete(S_OK, &controller);
  EXPECT_EQ(kinds(drain_events()), std::vector<EventKind>{EventKind::PanelReady});
  p.attach_controller(false);

  EXPECT_EQ(controller.background.A, 255);
  EXPECT_EQ(controller.background.R, 0x0E);
  EXPECT_EQ(controller.background.G, 0x14);
  EXPECT_EQ(controller.background.B, 0x34);
  EXPECT_EQ(controller.bounds.right, 660);
  EXPECT_EQ(controller.bounds.bottom, 780);
  EXPECT_TRUE(controller.visible);
  EXPECT_EQ(controller.allow_external_drop, FALSE);
  const FakeSettings& s = controller.webview.settings;
  EXPECT_EQ(s.context_menus, FALSE);
  EXPECT_EQ(s.dev_tools, FALSE);
  EXPECT_EQ(s.keys, FALSE);
  EXPECT_EQ(s.status_bar, FALSE);
  EXPECT_EQ(s.zoom, FALSE);
  EXPECT_EQ(s.dialogs, FALSE);
  EXPECT_EQ(controller.webview.navigated, win::to_wide(kPage));
  EXPECT_EQ(controller.focus_moves, 1);
  ASSERT_TRUE(p.has_page());

  p.post_json(R"({"type":"state"})");
  EXPECT_EQ(controller.webview.posted, std::vector<std::wstring>{LR"({"type":"state"})"});

  // Only the page the host loaded speaks: a message from another document is dropped, as is
  // any message once the web view shows a document other than the one first heard from.
  struct Sender {
    const wchar_t* message_source;
    const wchar_t* document;
    bool accepted;
  } const senders[] = {
      {L"https://evil.example/", L"about:blank", false},
      {L"", L"", false},
      {L"about:blank", L"about:blank", true},  // the first heard from
      {L"https://evil.example/", L"https://evil.example/", false},
      {L"about:blank#x", L"about:blank", false},
      {L"about:blank", L"about:blank", true},
  };
  for (const Sender& c : senders) {
    controller.webview.source = c.document;
    FakeMessageArgs m;
    m.source = c.message_source;
    m.text = L"{}";
    controller.webview.on_message->Invoke(&controller.webview, &m);
    EXPECT_EQ(drain_events().size(), c.accepted ? 1u : 0u)
        << win::to_utf8(c.message_source) << " in " << win::to_utf8(c.document);
  }
  controller.webview.source = L"about:blank";

  // Messages from the page: strings become WebMessage events, anything else is dropped.
  FakeMessageArgs message;
  message.text = L"{\"cmd\":\"set\",\"key\":\"snowfall\",\"value\":0.7} ❄";
  controller.webview.on_message->Invoke(&controller.webview, &message);
  FakeMessageArgs not_a_string;
  controller.webview.on_message->Invoke(&controller.webview, &not_a_string);
  const std::vector<Event> events = drain_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::WebMessage);
  EXPECT_EQ(events[0].text, "{\"cmd\":\"set\",\"key\":\"snowfall\",\"value\":0.7} ❄");

  // The first navigation is the host's own page; every later one is cancelled, and links leave
  // for the default browser.
  struct Nav {
    const wchar_t* uri;
    BOOL cancel;
    bool opened;
  } const navigations[] = {
      {L"data:text/html;charset=utf-8;base64,PHA+", FALSE, false},
      {L"https://example.org/", TRUE, true},
      {L"http://example.org/", TRUE, true},
      {L"mailto:elf@example.org", TRUE, true},
      {L"about:blank", TRUE, false},
      {L"data:text/html,<p>", TRUE, false},
      {L"file:///C:/Users/elf/Downloads/dropped.html", TRUE, false},
      {L"httpx://odd", TRUE, false},
  };
  for (const Nav& n : navigations) {
    system.opened.clear();
    FakeNavigationArgs args;
    args.uri = n.uri;
    controller.webview.on_navigation->Invoke(&controller.webview, &args);
    EXPECT_EQ(args.cancel, n.cancel) << win::to_utf8(n.uri);
    EXPECT_EQ(system.opened.size(), n.opened ? 1u : 0u) << win::to_utf8(n.uri);
  }

  // Never a second window, whatever the link.
  for (const wchar_t* uri : {L"https://example.org/licence", L"javascript:alert(1)"}) {
    system.opened.clear();
    FakeNewWindowArgs args;
    args.uri = uri;
    controller.webview.on_new_window->Invoke(&controller.webview, &args);
    EXPECT_TRUE(args.handled);
    EXPECT_EQ(system.opened.size(), std::wstring_view(uri).starts_with(L"https") ? 1u : 0u);
  }

  p.show();
  EXPECT_TRUE(p.shown());
  EXPECT_TRUE(IsWindowVisible(p.hwnd()));
  EXPECT_EQ(controller.focus_moves, 2);

  p.set_page_height(500);
  EXPECT_EQ(controller.bounds.bottom, 500);

  p.close();
  EXPECT_EQ(controller.closes, 1);
  EXPECT_EQ(controller.refs, 1);
  EXPECT_EQ(controller.webview.refs, 1);
  EXPECT_EQ(controller.webview.settings.refs, 1);
  EXPECT_FALSE(p.has_page());
  p.post_json("{}");  // no web view: ignored
  EXPECT_EQ(controller.webview.posted.size(), 1u);
}

TEST_F(WinPanelTest, DebugOpensTheBrowserTools) {
  Panel& p = make(true);
  ASSERT_TRUE(p.open().ok());
  FakeController controller;
  script.environment.complete(S_OK, &controller);
  p.attach_controller(true);
  EXPECT_TRUE(logged("panel: controller ready"));
  const FakeSettings& s = controller.webview.settings;
  EXPECT_EQ(s.context_menus, TRUE);
  EXPECT_EQ(s.dev_tools, TRUE);
  EXPECT_EQ(s.keys, TRUE);
  EXPECT_EQ(s.status_bar, FALSE);
  p.close();  // before the stand-ins go
}

TEST_F(WinPanelTest, FailuresOfTheEnvironmentAndController) {
  {
    script.environment_hr = E_FAIL;
    Panel& p = make();
    ASSERT_TRUE(p.open().ok());  // the failure arrives as an event
    EXPECT_EQ(kinds(drain_events()), std::vector<EventKind>{EventKind::PanelFailed});
    EXPECT_TRUE(logged("webview env: 0x80004005"));
    EXPECT_TRUE(p.is_open());  // the dispatcher closes it and prompts
  }
  {
    script.environment_hr = S_OK;
    Panel& p = make();
    ASSERT_TRUE(p.open().ok());
    script.environment.complete(E_ACCESSDENIED, nullptr);
    EXPECT_EQ(kinds(drain_events()), std::vector<EventKind>{EventKind::PanelFailed});
    EXPECT_TRUE(logged("webview controller: 0x80070005"));
    EXPECT_FALSE(p.controller_waiting());
  }
  {
    script.create_hr = E_INVALIDARG;
    Panel& p = make();
    const Result<void> r = p.open();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(logged("CreateCoreWebView2EnvironmentWithOptions: 0x80070057"));
    EXPECT_FALSE(p.is_open());
    EXPECT_EQ(panel_windows(), 0);  // the half-made panel was closed
  }
}

TEST_F(WinPanelTest, WindowProcedureDismissesAndReportsDpiChanges) {
  Panel& p = make();
  ASSERT_TRUE(p.open().ok());
  HWND hwnd = p.hwnd();
  drain_events();
  RECT suggested{0, 0, 990, 1170};
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(kinds(drain_events()),
            (std::vector<EventKind>{EventKind::PanelDismissed, EventKind::PanelDismissed,
                                    EventKind::DisplayChanged}));
  EXPECT_TRUE(IsWindow(hwnd));  // closing is the dispatcher's decision
}

TEST(WinWebView2Loader, TheCarriedLoaderIsExtractedAndChecked) {
  TempProfile profile;
  SystemSpy system;
  const std::filesystem::path dir = profile.log_dir();
  const std::filesystem::path target = dir / "WebView2Loader.dll";

  // Not a library at all.
  const std::string junk(4096, 'j');
  auto r = win::load_webview2_api(
      system, dir, std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().text.starts_with("LoadLibraryW: ")) << r.error().text;
  EXPECT_EQ(read_text(target), junk);

  // A real library without the loader's entry points (the system's own version.dll).
  wchar_t system_dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
  const Result<std::string> library =
      system.read_file(std::filesystem::path(system_dir) / L"version.dll");
  ASSERT_TRUE(library.ok());
  r = win::load_webview2_api(
      system, dir, std::span(reinterpret_cast<const uint8_t*>(library->data()), library->size()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "the loader lacks an entry point");
  EXPECT_EQ(read_text(target), *library);
  EXPECT_FALSE(std::filesystem::exists(dir / win::loader_transient_name(GetCurrentProcessId())));

  // Nothing carried: the built-in entry points.
  r = win::load_webview2_api(system, dir, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->built_in);
}

TEST(WinWebView2Loader, InstalledVersionsAndTransientNames) {
  EXPECT_TRUE(win::is_installed_runtime_version(L"131.0.2903.70"));
  EXPECT_FALSE(win::is_installed_runtime_version(L""));
  EXPECT_FALSE(win::is_installed_runtime_version(L"0.0.0.0"));
  EXPECT_EQ(win::loader_transient_name(4242), "WebView2Loader.4242.tmp");
}

// Answers the first message box titled "glimmet" with `button`. A box that never comes ends the
// whole run rather than hanging it.
class PromptAnswerer {
 public:
  explicit PromptAnswerer(int button)
      : thread_([this, button] {
          for (int i = 0; i < 400; ++i) {
            if (HWND box = FindWindowW(L"#32770", L"glimmet")) {
              EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&texts_));
              PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
              return;
            }
            Sleep(50);
          }
          std::fputs("the runtime prompt never appeared\n", stderr);
          std::_Exit(3);
        }) {}
  ~PromptAnswerer() {
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::wstring>& texts() {
    if (thread_.joinable()) thread_.join();
    return texts_;
  }

 private:
  static BOOL CALLBACK collect_text(HWND child, LPARAM out) {
    wchar_t text[512] = {};
    GetWindowTextW(child, text, 512);
    reinterpret_cast<std::vector<std::wstring>*>(out)->emplace_back(text);
    return TRUE;
  }
  std::vector<std::wstring> texts_;
  std::thread thread_;
};

TEST(WinRuntimePrompt, NoLeavesEverythingYesOpensTheDownloadPage) {
  SystemSpy system;
  {
    PromptAnswerer answer(IDNO);
    const std::wstring text = win::to_wide(tr("en", "prompt.runtime_missing"));
    EXPECT_EQ(win::runtime_missing_prompt(system, text), IDNO);
    const std::vector<std::wstring>& texts = answer.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());
    EXPECT_TRUE(system.opened.empty());
  }
  {
    PromptAnswerer answer(IDYES);
    EXPECT_EQ(win::runtime_missing_prompt(system, L"prompt"), IDYES);
    EXPECT_EQ(system.opened, std::vector<std::string>{std::string(win::kRuntimeDownloadUrl)});
  }
}

TEST(WinEnvironmentOptions, DocumentedDefaultsTargetVersionAndCounts) {
  Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions> o =
      win::EnvironmentOptions::make(L"86.0.622.38");
  ASSERT_TRUE(o);
  auto text = [&](HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    EXPECT_EQ((o.Get()->*get)(&value), S_OK);
    std::wstring out = value != nullptr ? value : L"(null)";
    CoTaskMemFree(value);
    return out;
  };
  using I = ICoreWebView2EnvironmentOptions;
  EXPECT_EQ(text(&I::get_AdditionalBrowserArguments), L"");
  EXPECT_EQ(text(&I::get_Language), L"");
  EXPECT_EQ(text(&I::get_TargetCompatibleBrowserVersion), L"86.0.622.38");
  BOOL sso = -1;
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, FALSE);
  EXPECT_EQ(o->get_Language(nullptr), E_POINTER);

  EXPECT_EQ(o->put_Language(L"de-AT"), S_OK);
  EXPECT_EQ(o->put_AdditionalBrowserArguments(nullptr), S_OK);
  EXPECT_EQ(o->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
  EXPECT_EQ(text(&I::get_Language), L"de-AT");
  EXPECT_EQ(text(&I::get_AdditionalBrowserArguments), L"");
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_EQ(sso, TRUE);

  void* out = nullptr;
  EXPECT_EQ(o->QueryInterface(kIidEnvironmentCompletedHandler, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(o->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(o.Get()));
  EXPECT_EQ(o->Release(), 1u);
}

TEST(WinComHandler, CountsReferencesAndKeepsFailuresInside) {
  using Handler = win::ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                  HRESULT, ICoreWebView2Environment*>;
  auto alive = std::make_shared<int>(0);
  HRESULT seen = S_OK;
  Microsoft::WRL::ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h =
      Handler::make(kIidEnvironmentCompletedHandler,
                    [alive, &seen](HRESULT hr, ICoreWebView2Environment*) {
                      seen = hr;
                      if (hr == E_ABORT) throw std::runtime_error("inside");
                      return S_OK;
                    });
  ASSERT_TRUE(h);
  EXPECT_EQ(alive.use_count(), 2);
  void* out = nullptr;
  EXPECT_EQ(h->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(h.Get()));
  EXPECT_EQ(h->QueryInterface(kIidControllerCompletedHandler, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(h->Release(), 1u);  // the QueryInterface's reference

  EXPECT_EQ(h->Invoke(E_FAIL, nullptr), S_OK);
  EXPECT_EQ(seen, E_FAIL);
  EXPECT_EQ(h->Invoke(E_ABORT, nullptr), E_UNEXPECTED);
  h.Reset();
  EXPECT_EQ(alive.use_count(), 1);  // the object deleted itself
}

TEST(WinEmbeddedPage, IsTheFinishedPageNotItsSource) {
  // The build step puts the font in place of this marker; the source page still holds it.
  const std::string_view page = win::embedded_panel_page();
  EXPECT_NE(page.find("<html"), std::string_view::npos);
  EXPECT_EQ(page.find("/*@NUNITO@*/"), std::string_view::npos);
}

}  // namespace
}  // namespace glim
