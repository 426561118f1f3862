// What both preview modes share: the simulated desktop and overlays, the stored files in the
// user's folders, and the real App built on them.
#pragma once

#include <memory>
#include <string_view>

#include "app/app.hpp"
#include "app/event_pump.hpp"
#include "app/file_store.hpp"
#include "sim/diagnosis_source_sim.hpp"
#include "sim/desktop_sim.hpp"
#include "linux/overlay_host_soft.hpp"

namespace glim {

struct PreviewRig {
  // `panel`: the panel host, or none for a preview without a panel.
  // `media` and `fade_timer`: the music's engine and timer, or none for a preview without sound.
  PreviewRig(Clock& clock, int monitors, bool echo_log, PanelHost* panel = nullptr,
             MediaEngine* media = nullptr, FadeTimer* fade_timer = nullptr);

  Clock* clock;
  SimDesktop desktop;
  SoftOverlays overlays;
  PreviewDiagnosis diagnosis{overlays};  // the host's part of "--diagnose"
  FileStore store;
  std::unique_ptr<App> app;
  EventPump pump{[this](const Event& e) { app->handle_event(e); }};

  // Drains the event queue into the App.
  void dispatch() { pump.drain(); }
};

}  // namespace glim
