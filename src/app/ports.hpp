// The map of the ports: every abstract interface through which the portable program acts on
// the outside world, each in its own header under app/ports/, with where it is implemented.
// Include the one header you need; this file includes them all so a newcomer finds them here.
// A host fills AppPorts through HostPorts (app/host_skeleton.hpp), whose opening comment is the
// checklist of what a new host supplies. Whoever adds or implements a port adds its line here and ticks it in the platform folder's
// "Implemented" list (src/win/README.md, src/posix/README.md, src/sim/README.md,
// src/x11/README.md).
//
// SystemPort, native_system()   ports/system.hpp
//     win: system_win32.cpp           posix: system_posix.cpp     fake: SystemSpy (app_test_support)
// Clock                          ports/clock.hpp
//     win: not yet                 sim: linux/clock_steady.hpp (x11 too)  fake: ManualClock (app_fakes)
// Desktop                        ports/desktop.hpp
//     win: not yet                 sim: desktop_sim   x11: desktop_x11   fake: FakeDesktop (app_fakes)
// OverlayHost                    ports/overlay_host.hpp
//     win: not yet                 sim: overlay_host_soft  x11: overlay_host_x11  fake: FakeOverlays (app_fakes)
// AppStore                       ports/app_store.hpp
//     all: FileStore (app/file_store.hpp, over Store)         fake: MemoryStore (app_fakes)
// FrameTimer                     ports/frame_timer.hpp  (loop-checked ones derive from
//                                DeadlineFrameTimer in app/host_skeleton.hpp)
//     win: frame_timer_waitable    sim: SdlFrameTimer (preview_main), VirtualTimer (headless_run),
//                                  LiveTimer (live_run)
//                                  x11: frame_timer_x11
//                                  fake: FakeLoop (app_pacing_test)
// Canvas, BitmapFactory          render/canvas.hpp
//     win: not yet                 sim: canvas_cairo           fake: CountingCanvas (render_fakes)
// Compositor                     render/compositor.hpp
//     win: not yet                 sim: compositor_soft        fake: FakeCompositor (render_fakes)
// PanelHost                      ports/panel_host.hpp
//     win: not yet                 sim: panel_bridge    fake: FakePanel (app_panel_protocol_test)
// Tray                           ports/tray.hpp
//     win: tray_win32.cpp (WinTray)      sim: not yet                fake: FakeTray (app_tray_test)
// UserRegistry                   ports/user_registry.hpp  (autostart Run value, light theme)
//     win: user_registry_win32.cpp (WinRegistry) sim: not yet                fake: FakeRegistry (app_tray_test)
// MediaEngine                    ports/media_engine.hpp   (music playback)
//     win: media_engine_mf (MfMediaEngine)  sim: media_engine_sdl  fake: FakeEngine (app_music_fakes)
// FadeTimer                      ports/fade_timer.hpp     (the 33 ms music fade timer)
//     win: fade_timer_win32          sim: SdlFadeTimer (preview_window)  x11: DeadlineFadeTimer
//     (app/host_skeleton.hpp, ticked from frame_timer_x11)             fake: FakeFadeTimer (app_music_fakes)
// HttpClient, HttpClientFactory  ports/http_client.hpp  (streams a body; one client per worker)
//     win: http_client_winhttp             posix: http_client_httplib  fake: UpdateServer on loopback
// FileSystem                     ports/file_system.hpp  (the updater's files and folders)
//     all: StdFileSystem (app/std_file_system.hpp)        fake: FaultyFileSystem (app_update_fixtures)
// ProcessLauncher                ports/process_launcher.hpp  (start the new executable)
//     win: process_launcher_win32              posix: process_launcher_posix        fake: RecordingLauncher (app_app_update_test)
// FileIdentity                   ports/file_identity.hpp  (version resource, Authenticode signer)
//     win: file_identity_wintrust               posix: none                 fake: TextFileIdentity (app_update_fixtures)
// DiagnosisSource                ports/diagnosis_source.hpp  (the host's part of "--diagnose")
//     win: diagnosis_source_win32            sim: diagnosis_source_sim          fake: none (App tests pass none)
//
// Canvas and Compositor live in render because the renderer draws through them and render
// must not depend on app.
//
// Ports the Windows work adds here, not yet implemented anywhere:
//   Windows build number           (with UserRegistry or the system port)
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
