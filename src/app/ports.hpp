// The map of the ports: every abstract interface through which the portable program acts on
// the outside world, each in its own header under app/ports/ (Canvas and Compositor in render,
// because the renderer draws through them and render must not depend on app), with the class
// that implements it in each folder (win/, linux/, sim/, x11/, bridge/, app/) and the test
// double. Include the one header you need; this file includes them all so a newcomer finds
// them here. A host fills AppPorts through HostPorts (app/host_skeleton.hpp), whose opening
// comment is the checklist of what a new host supplies.
//
// Adapter files are named <port>_<technology>; each header opens with what it implements, what
// not, and how it falls back. Whoever adds or implements a port adds it here and to the
// platform folder's README.md; scripts/check-ports (run with the unit tests) fails otherwise.
//
// SystemPort, native_system()     ports/system.hpp
//   win: WindowsSystem (system_win32.cpp)   linux: PosixSystem (system_posix.cpp)
//   fake: SystemSpy (app_test_support)
// Clock                            ports/clock.hpp
//   win: QpcClock (clock_qpc)   linux: SteadyClock, ManualClock (clock_steady.hpp)
//   fake: ManualClock
// Desktop                          ports/desktop.hpp
//   win: Win32Desktop (desktop_win32)   sim: SimDesktop (desktop_sim)
//   x11: X11Desktop (desktop_x11)   fake: FakeDesktop (app_fakes)
// OverlayHost                      ports/overlay_host.hpp
//   win: WinOverlayHost (overlay_host_win32)   linux: SoftOverlays (overlay_host_soft)
//   x11: X11Overlays (overlay_host_x11)   fake: FakeOverlays (app_fakes)
// AppStore                         ports/app_store.hpp
//   app: FileStore (file_store.hpp, over Store)   fake: MemoryStore (app_fakes)
// FrameTimer                       ports/frame_timer.hpp
//   app: DeadlineFrameTimer (host_skeleton.hpp: the deadline; a host writes wait())
//   win: WaitableFrameTimer (frame_timer_waitable)   x11: X11FrameTimer (frame_timer_x11)
//   sim: SdlFrameTimer (preview_main), VirtualTimer (headless_run), LiveTimer (live_run)
//   fake: FakeLoop (app_pacing_test)
// FadeTimer                        ports/fade_timer.hpp  (the 33 ms music fade timer)
//   app: DeadlineFadeTimer (host_skeleton.hpp; x11 ticks it)   win: WinFadeTimer
//   (fade_timer_win32)   sim: SdlFadeTimer (preview_window)   fake: FakeFadeTimer (app_music_fakes)
// Canvas, BitmapFactory            render/canvas.hpp
//   win: D2DCanvas, D2DBitmapStore (canvas_d2d)   linux: CairoCanvas, CairoBitmapStore
//   (canvas_cairo)   fake: CountingCanvas (render_fakes)
// Compositor                       render/compositor.hpp  (both software ones over render/visual_tree.hpp)
//   win: CompositionCompositor, DCompCompositor (compositor_dcomp), LayeredCompositor
//   (compositor_layered)   linux: SoftCompositor (compositor_soft)   fake: FakeCompositor (render_fakes)
// PanelHost                        ports/panel_host.hpp
//   win: Panel (panel_host_webview2), FallbackPanel (panel_host_fallback: WebView2 or the bridge)
//   bridge: PanelBridge (panel_bridge, the page in a browser; every Linux host)
//   fake: FakePanel (app_panel_protocol_test)
// Tray                             ports/tray.hpp
//   win: WinTray (tray_win32)   Linux hosts: none   fake: FakeTray (app_tray_test)
// UserRegistry                     ports/user_registry.hpp  (autostart Run value, light theme)
//   win: WinRegistry (user_registry_win32)   Linux hosts: none   fake: FakeRegistry (app_tray_test)
// MediaEngine                      ports/media_engine.hpp  (music playback)
//   win: MfMediaEngine (media_engine_mf)   linux: SdlMediaEngine (media_engine_sdl)
//   fake: FakeEngine (app_music_fakes)
// HttpClient, HttpClientFactory    ports/http_client.hpp  (streams a body; one client per worker)
//   win: WinHttpClient, WinHttpClientFactory (http_client_winhttp)   linux: HttplibClient,
//   HttplibClientFactory (http_client_httplib)   fake: UpdateServer on loopback
// FileSystem                       ports/file_system.hpp  (the updater's files and folders)
//   app: StdFileSystem (std_file_system.hpp)   win: WinFileSystem (file_system_win32)
//   fake: FaultyFileSystem (app_update_fixtures)
// ProcessLauncher                  ports/process_launcher.hpp  (start the new executable)
//   win: WinProcessLauncher (process_launcher_win32)   linux: PosixProcessLauncher
//   (process_launcher_posix)   fake: RecordingLauncher (app_app_update_test)
// FileIdentity                     ports/file_identity.hpp  (version resource, Authenticode signer)
//   win: WinFileIdentity (file_identity_wintrust)   Linux: none
//   fake: TextFileIdentity (app_update_fixtures)
// DiagnosisSource                  ports/diagnosis_source.hpp  (the host's part of "--diagnose")
//   win: WinDiagnosis (diagnosis_source_win32)   sim: PreviewDiagnosis (diagnosis_source_sim)
//   x11: X11Diagnosis (diagnosis_source_x11)   fake: none (App tests pass none)
#pragma once

#include "app/ports/app_store.hpp"
#include "app/ports/clock.hpp"
#include "app/ports/desktop.hpp"
#include "app/ports/diagnosis_source.hpp"
#include "app/ports/fade_timer.hpp"
#include "app/ports/file_identity.hpp"
#include "app/ports/file_system.hpp"
#include "app/ports/frame_timer.hpp"
#include "app/ports/http_client.hpp"
#include "app/ports/media_engine.hpp"
#include "app/ports/overlay_host.hpp"
#include "app/ports/panel_host.hpp"
#include "app/ports/process_launcher.hpp"
#include "app/ports/system.hpp"
#include "app/ports/tray.hpp"
#include "app/ports/user_registry.hpp"
#include "render/canvas.hpp"
#include "render/compositor.hpp"
