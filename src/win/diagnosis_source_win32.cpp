/*
 * Gathers the facts a diagnosis report shows on Windows: the system version and DPI setup, the
 * graphics device and each overlay's presenter, DWM's answers about one window, the shell's
 * notification state, the WebView2 loader and runtime, Media Foundation, and the autostart Run
 * value. WinDiagnosis::describe adds these in a fixed order to a report that may already hold
 * other sections. run_diagnosis_probe produces the same report from a process in which the program
 * is not running. It builds its own desktop, registry, clock and overlay host, creates graphics
 * only for the report and releases them once describing is done, then writes the text into the log
 * folder.
 */
#include "win/diagnosis_source_win32.hpp"

#include <windows.h>
// windows.h first.
#include <dwmapi.h>
#include <mfapi.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <cwchar>
#include <string>

#include "app/build_info.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"
#include "app/update_config.hpp"
#include "win/clock_qpc.hpp"
#include "win/desktop_win32.hpp"
#include "win/embedded_data.hpp"
#include "win/user_registry_win32.hpp"
#include "win/sdk/mf_media_engine.hpp"
#include "win/webview2_loader.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[512];
  DWORD bytes = sizeof buffer;
  // RRF_SUBKEY_WOW6464KEY reads the 64-bit registry view even from a 32-bit process; any failure,
  // including a value longer than the 512-unit buffer, gives an empty string.
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer,
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  // bytes now holds the amount written; wcsnlen stops at the terminator or at that many units,
  // whichever comes first.
  return to_utf8(std::wstring_view(buffer, wcsnlen(buffer, bytes / sizeof(wchar_t))));
}

std::optional<DWORD> registry_dword(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  // Only a REG_DWORD is accepted; a missing value or one of another type gives nullopt.
  if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

template <class Fn>
Fn ntdll_entry(const char* name) {
  // GetModuleHandleW takes no reference, and ntdll is loaded in every process, so there is nothing
  // to release.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // Casting through void* turns the FARPROC into the wanted signature; a missing export comes back
  // null, and every caller tests for that.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

void describe_system(DiagnosisReport& report) {
  // RtlGetVersion tells the truth whatever the manifest declares; GetVersionEx may not.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  const auto rtl_get_version = ntdll_entry<RtlGetVersionFn>("RtlGetVersion");
  // RtlGetVersion returns 0, which is STATUS_SUCCESS, when it has filled the structure.
  if (rtl_get_version != nullptr && rtl_get_version(&v) == 0) {
    // The registry's product name still says "Windows 10" on Windows 11.
    const char* family = v.dwMajorVersion == 10 && v.dwBuildNumber >= 22000 ? "Windows 11"
                         : v.dwMajorVersion == 10                           ? "Windows 10"
                                                                            : "Windows";
    report.add(
        diag::kSystem, "Windows",
        fmt::format("{} {}.{}.{}", family, v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber));
  } else {
    report.add(diag::kSystem, "Windows", "not known: RtlGetVersion failed");
  }
  const std::string build = registry_text(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentBuildNumber");
  const std::optional<DWORD> ubr = registry_dword(HKEY_LOCAL_MACHINE, kVersionKey, L"UBR");
  // For example, build "22000" with UBR 5 reads "22000.5"; without a UBR only the build is shown,
  // and without the build the line says "not known" even when the UBR was read.
  report.add(
      diag::kSystem, "build",
      build.empty() ? std::string("not known") : (ubr ? fmt::format("{}.{}", build, *ubr) : build));
  const std::string product = registry_text(HKEY_LOCAL_MACHINE, kVersionKey, L"ProductName");
  const std::string display = registry_text(HKEY_LOCAL_MACHINE, kVersionKey, L"DisplayVersion");
  // The edition line is left out when the product name cannot be read; the display version is
  // added in parentheses only when it is present.
  if (!product.empty()) {
    report.add(diag::kSystem, "edition",
               display.empty() ? product : fmt::format("{} ({})", product, display));
  }
  using WineVersionFn = const char*(CDECL*)();
  // This export exists only in Wine's ntdll, so finding it is enough to mark a run under Wine.
  if (const auto wine = ntdll_entry<WineVersionFn>("wine_get_version")) {
    report.add(diag::kSystem, "Wine", fmt::format("{} (what Wine lacks is named below)", wine()));
  }

  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  std::string awareness;
  // The v2 context is tested first because GetAwarenessFromDpiAwarenessContext reports both v1 and
  // v2 simply as per-monitor aware.
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    awareness = "per-monitor v2";
  } else {
    switch (GetAwarenessFromDpiAwarenessContext(context)) {
      case DPI_AWARENESS_PER_MONITOR_AWARE: awareness = "per-monitor (v1)"; break;
      case DPI_AWARENESS_SYSTEM_AWARE: awareness = "system"; break;
      case DPI_AWARENESS_UNAWARE: awareness = "unaware"; break;
      default: awareness = "not known"; break;
    }
  }
  report.add(diag::kSystem, "DPI awareness", awareness);
  // GetDpiForSystem answers for the calling thread's awareness, so a DPI-unaware thread always
  // gets 96.
  report.add(diag::kSystem, "system DPI", std::to_string(GetDpiForSystem()));
}

void describe_graphics(DiagnosisReport& report, WinOverlayHost& host) {
  Gfx& gfx = host.gfx();
  // Without a Direct3D device none of the questions below can be asked, so only the adapter line
  // is written.
  if (!gfx.d3d) {
    report.add(diag::kGraphics, "adapter", "none (no device)");
    return;
  }
  Com<IDXGIDevice> dxgi;
  Com<IDXGIAdapter> adapter;
  DXGI_ADAPTER_DESC desc{};
  // The chain stops at the first call that fails, and any failure gives the "not known" line.
  if (SUCCEEDED(gfx.d3d.query(dxgi)) && SUCCEEDED(dxgi->GetAdapter(adapter.put())) &&
      SUCCEEDED(adapter->GetDesc(&desc))) {
    report.add(diag::kGraphics, "adapter",
               fmt::format("{} (vendor {:04X}, device {:04X}, {} MiB dedicated)",
                           to_utf8(desc.Description), desc.VendorId, desc.DeviceId,
                           desc.DedicatedVideoMemory >> 20));
  } else {
    report.add(diag::kGraphics, "adapter", "not known: DXGI did not describe it");
  }
  const D3D_FEATURE_LEVEL level = gfx.d3d->GetFeatureLevel();
  report.add(diag::kGraphics, "feature level",
             fmt::format("{}.{}", (level >> 12) & 0xF, (level >> 8) & 0xF));
  report.add(diag::kGraphics, "device lost", std::string(yes_no(gfx.lost)));
  report.add(diag::kGraphics, "antialiased edges", std::string(yes_no(gfx.traits.antialiasing)));
  report.add(diag::kGraphics, "premultiplied gradient stops",
             std::string(yes_no(gfx.traits.premultiplied_gradients)));
  report.add(diag::kGraphics, "layer opacity", std::string(yes_no(gfx.traits.layer_opacity)));
  report.add(diag::kGraphics, "sprite batch",
             std::string(yes_no(static_cast<bool>(gfx.sprite_batch))));
  report.add(diag::kGraphics, "DirectComposition",
             gfx.dcomp ? std::string("available") : "unavailable: " + gfx.dcomp_error);
}

void describe_overlays(DiagnosisReport& report, WinOverlayHost& host) {
  // Overlay ids run from 0 up to the count, one line each; a layered-window line also carries the
  // reason the host recorded.
  for (OverlayId id = 0; id < host.overlay_count(); ++id) {
    report.add(diag::kOverlays, fmt::format("overlay {} presenter", id),
               host.presenter(id) == Presenter::Composition
                   ? std::string("DirectComposition")
                   : fmt::format("layered window ({})", host.presenter_reason(id)));
  }
}

// A visible top-level window of another program, else the given one: DWM's answers differ
// for hidden windows on some systems, so a shown one is asked first.
HWND window_to_ask(HWND fallback) {
  HWND window = GetForegroundWindow();
  // Without a foreground window the given window is asked instead; when that is null too,
  // describe_dwm writes "none".
  if (window != nullptr) return window;
  return fallback;
}

void describe_dwm(DiagnosisReport& report, HWND fallback) {
  BOOL composition = FALSE;
  // A failed query is reported with its HRESULT text rather than a guessed answer.
  const HRESULT enabled = DwmIsCompositionEnabled(&composition);
  report.add(diag::kWindowManager, "desktop composition",
             SUCCEEDED(enabled) ? std::string(composition ? "on" : "off")
                                : "not known: " + hresult_text(enabled));
  const HWND window = window_to_ask(fallback);
  if (window == nullptr) {
    report.add(diag::kWindowManager, "window asked", "none");
    return;
  }
  report.add(diag::kWindowManager, "window asked", "class " + class_name_of(window));
  DWORD cloaked = 0;
  // Each DWM attribute is asked for separately, so one refusal does not hide the other attribute's
  // answer.
  const HRESULT c = DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked);
  report.add(diag::kWindowManager, "cloaking (DWMWA_CLOAKED)",
             SUCCEEDED(c) ? fmt::format("answers ({})", cloaked) : "refused: " + hresult_text(c));
  RECT frame{};
  const HRESULT f =
      DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
  report.add(diag::kWindowManager, "frame bounds (DWMWA_EXTENDED_FRAME_BOUNDS)",
             SUCCEEDED(f)
                 ? "answers " + rect_text({frame.left, frame.top, frame.right, frame.bottom})
                 : "refused: " + hresult_text(f));
}

std::string_view notification_state_name(QUERY_USER_NOTIFICATION_STATE state) {
  switch (state) {
    case QUNS_NOT_PRESENT: return "not present (screen saver, lock or fast user switching)";
    case QUNS_BUSY: return "busy (a full-screen application)";
    case QUNS_RUNNING_D3D_FULL_SCREEN: return "full-screen Direct3D";
    case QUNS_PRESENTATION_MODE: return "presentation mode";
    case QUNS_ACCEPTS_NOTIFICATIONS: return "accepts notifications";
    case QUNS_QUIET_TIME: return "quiet time";
    case QUNS_APP: return "a Windows Store app in full screen";
  }
  // Values outside the listed states fall out of the switch to this text, and the caller prints
  // the number beside it.
  return "unknown value";
}

void describe_notifications(DiagnosisReport& report) {
  QUERY_USER_NOTIFICATION_STATE state{};
  const HRESULT hr = SHQueryUserNotificationState(&state);
  report.add(diag::kNotifications, "notification state",
             SUCCEEDED(hr)
                 ? fmt::format("{} ({})", notification_state_name(state), static_cast<int>(state))
                 : "refused: " + hresult_text(hr));
}

void describe_panel(DiagnosisReport& report, SystemPort& system,
                    const std::filesystem::path& local_dir) {
  // When the loader cannot be loaded, its failure text is the only line this section writes.
  const Result<WebView2Api> api = load_webview2_api(system, local_dir, embedded_webview2_loader());
  if (!api) {
    report.add(diag::kPanel, "WebView2 loader", "failed: " + api.error().text);
    return;
  }
  report.add(
      diag::kPanel, "WebView2 loader",
      api->built_in ? "built-in (EdgeUpdate registry lookup)" : "carried WebView2Loader.dll");
  LPWSTR version = nullptr;
  // The loader allocates the version string, and it is freed here with CoTaskMemFree whether or
  // not the call reported success.
  const HRESULT hr = api->available_version(nullptr, &version);
  std::string text;
  if (version != nullptr) {
    text = to_utf8(version);
    CoTaskMemFree(version);
  }
  report.add(diag::kPanel, "WebView2 runtime",
             SUCCEEDED(hr) && !text.empty() ? text : "missing (" + hresult_text(hr) + ")");
}

void describe_media(DiagnosisReport& report) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder, so a copy of the DLL next
  // to the program is never loaded.
  HMODULE dll = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dll == nullptr) {
    report.add(diag::kMusic, "Media Foundation", "missing (mfplat.dll not found)");
    return;
  }
  using StartupFn = HRESULT(WINAPI*)(ULONG, DWORD);
  using ShutdownFn = HRESULT(WINAPI*)();
  const auto startup =
      reinterpret_cast<StartupFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MFStartup")));
  const auto shutdown =
      reinterpret_cast<ShutdownFn>(reinterpret_cast<void*>(GetProcAddress(dll, "MFShutdown")));
  // Both entry points are required, because each MFStartup has to be balanced by an MFShutdown.
  if (startup == nullptr || shutdown == nullptr) {
    report.add(diag::kMusic, "Media Foundation", "missing (no MFStartup in mfplat.dll)");
  } else if (const HRESULT hr = startup(MF_VERSION, MFSTARTUP_LITE); FAILED(hr)) {
    report.add(diag::kMusic, "Media Foundation", "MFStartup failed: " + hresult_text(hr));
  } else {
    // The class factory proves the engine can be made; no engine is created here, so nothing
    // posts events to the running program.
    IUnknown* factory = nullptr;
    const HRESULT f = CoCreateInstance(sdk::kMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IUnknown, reinterpret_cast<void**>(&factory));
    // Only the result of the creation matters here, so the factory is released straight away.
    if (factory != nullptr) factory->Release();
    report.add(diag::kMusic, "Media Foundation",
               SUCCEEDED(f) ? std::string("available (media engine class factory)")
                            : "media engine class factory refused: " + hresult_text(f));
    // MFShutdown runs only on the branch where MFStartup succeeded, matching that single start;
    // FreeLibrary below runs on every path once the load has succeeded.
    shutdown();
  }
  FreeLibrary(dll);
}

void describe_run_value(DiagnosisReport& report) {
  const std::string value = registry_text(HKEY_CURRENT_USER, kRunKey, kRunValueName);
  // An empty value and an unreadable one both read "absent".
  report.add(diag::kAutostart, "Run value", value.empty() ? std::string("absent") : value);
}

}  // namespace

// Sections are added in this order; each step writes its own lines and returns normally even when
// its probes fail.
void WinDiagnosis::describe(DiagnosisReport& report) {
  report.add(diag::kProgram, "host", "Windows");
  describe_system(report);
  describe_graphics(report, *overlays_);
  describe_overlays(report, *overlays_);
  describe_dwm(report, window_);
  describe_notifications(report);
  describe_panel(report, *system_, local_dir_);
  describe_media(report);
  describe_run_value(report);
}

int run_diagnosis_probe(SystemPort& system, bool open) {
  DiagnosisReport report(diagnosis_heading(system.system_file_time()));
  report.add(diag::kProgram, "version", fmt::format("{} (build {})", kVersion, kBuildNumber));
  // These lines mark the report as written by a separate process rather than by the running
  // program.
  report.add(diag::kProgram, "written by", "a fresh process: glimmet was not running");

  Win32Desktop desktop;
  WinRegistry registry(exe_path(system));
  // The desktop is read through a Win32Desktop made for this call alone, and its hooks stay off.
  describe_desktop(report, desktop, &registry);

  QpcClock clock;
  WinOverlayHost overlays(GetModuleHandleW(nullptr), clock, nullptr);
  // Graphics are created only for this report; if creation fails, the rest of the report is still
  // written, and the kind line carries the reason.
  const Result<GfxKind> kind = overlays.create_graphics();
  report.add(
      diag::kGraphics, "kind",
      kind ? std::string(gfx_kind_text(*kind)) : fmt::format("none ({})", kind.error().text));
  report.add(diag::kOverlays, "overlays", std::string(kNotRunning));
  // The presenter line is written only when graphics were created; it names DirectComposition when
  // the device offers it, otherwise the layered window together with the recorded error.
  if (kind) {
    report.add(diag::kOverlays, "presenter a new overlay would get",
               overlays.gfx().dcomp
                   ? std::string("DirectComposition")
                   : "layered window (DirectComposition: " + overlays.gfx().dcomp_error + ")");
  }
  report.add(diag::kWindowEvents, "events in the last minute", std::string(kNotRunning));
  report.add(diag::kUpdates, "base address", std::string(kUpdateBaseUrl));
  report.add(diag::kUpdates, "last check", std::string(kNotRunning));

  WinDiagnosis(system, overlays, nullptr, log_dir(system)).describe(report);
  // Graphics are released right after the shared steps have run, before any file work starts.
  overlays.release_graphics();

  const std::filesystem::path folder = log_dir(system);
  // A log that cannot be read is simply left out, and the report is still written.
  if (Result<std::string> log = system.read_file(folder / path_from_utf8(kLogFileName))) {
    report.set_log(*log);
  }
  const Result<std::filesystem::path> written = write_diagnosis_file(
      system, folder, report.text(match_language(system.preferred_languages())));
  // The probe returns 1 when the file cannot be written and 0 otherwise; either outcome goes to
  // the log.
  if (!written) {
    log_line("diagnosis: " + written.error().text);
    return 1;
  }
  log_line("diagnosis: written to " + path_to_utf8(*written));
  // The file is opened only when asked, and only after it has been written.
  if (open) system.shell_open(path_to_utf8(*written));
  return 0;
}

}  // namespace glim::win
