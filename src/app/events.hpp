// The application's event queue: window procedures and callbacks on the UI thread append small
// records, the message loop drains them into App::handle_event. Thread-local, so nothing else
// ever needs a lock for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace glim {

enum class EventKind : uint8_t {
  TraySelect = 0,
  TrayMenu = 1,
  TaskbarRecreated = 2,
  PointerDown = 3,
  PointerUp = 4,
  DisplayChanged = 5,
  SecondTimer = 6,
  FadeTimer = 7,
  SessionLock = 8,
  DisplayState = 9,
  PowerSource = 10,
  SaverStatus = 11,
  Suspend = 12,
  WindowEvent = 13,
  MoveSize = 14,
  MusicEvent = 15,
  WorkerWake = 16,
  SecondInstance = 17,
  WebMessage = 18,
  PanelReady = 19,
  PanelDismissed = 20,
  PanelFailed = 21,
  SettingChange = 22,
  CloseRequested = 23,
  // The session ends: save everything before the host's handler returns (the system may end
  // the process then), then quit. Handed over with dispatch_now, never just queued.
  SessionEnding = 24,
  // The tray menu closed: the chosen item's id in `value`, 0 when it was dismissed.
  TrayChosen = 25,
};

// What happened to a top-level window, in the `value` of a WindowEvent. Each host translates
// its own notifications into these; the dispatcher tells the foreground change and a mere move
// apart from the rest.
enum class WindowChange : uint8_t {
  Foreground = 0,  // another window became the active one
  Location = 1,    // moved or resized (reported only while a move or resize is under way)
  Shown = 2,
  Hidden = 3,
  Destroyed = 4,
  Minimized = 5,
  Restored = 6,  // out of the taskbar again
  Cloaked = 7,   // hidden by the system without being hidden (another virtual desktop)
  Uncloaked = 8,
};

struct Event {
  EventKind kind = EventKind::SecondTimer;
  // The small payload: a flag (locked, suspending, moving), a state or event code, an anchor.
  int64_t value = 0;
  int32_t x = 0;
  int32_t y = 0;
  std::string text;  // second-instance text, panel message

  static Event of(EventKind kind, int64_t value = 0) { return Event{kind, value, 0, 0, {}}; }
  static Event of(WindowChange change) {
    return of(EventKind::WindowEvent, static_cast<int64_t>(change));
  }
};

void post_event(Event event);
std::optional<Event> take_event();

}  // namespace glim
