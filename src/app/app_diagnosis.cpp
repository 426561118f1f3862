// The App's part of "--diagnose": what it holds live (monitors, graphics kind, overlays, hook
// events, power, updates), then the host's part, then the log's tail.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"

namespace glim {

// Reads the clock once, so "running for" and every "ago" or "in" figure below share the same
// moment; for example, started_at_ 100 and now 460 give "360 s".
void App::describe(DiagnosisReport& report) const {
  const double now = ports_.clock->now();
  report.add(diag::kProgram, "version", fmt::format("{} (build {})", kVersion, kBuildNumber));
  report.add(diag::kProgram, "written by", "the running program");
  report.add(diag::kProgram, "running for", fmt::format("{:.0f} s", now - started_at_));
  report.add(diag::kProgram, "snowing", std::string(yes_no(settings_.snowing)));
  report.add(diag::kProgram, "pace", std::string(pace_name(pace_)));

  describe_monitors(report, overlays_.monitors());
  report.add(diag::kGraphics, "kind", std::string(gfx_kind_text(overlays_.graphics_kind())));
  report.add(diag::kOverlays, "overlays", std::to_string(overlays_.overlays().size()));
  for (const Overlay& o : overlays_.overlays()) {
    report.add(diag::kOverlays, fmt::format("overlay {}", o.id),
               fmt::format("monitor {}, {}", o.index, o.shown ? "shown" : "hidden"));
  }
  describe_taskbars(report, ports_.desktop->taskbars(), ports_.desktop->taskbar_autohide());

  report.add(diag::kWindowEvents, "events since start", std::to_string(window_events_));
  // This is "yes" only when some hook event has arrived and its age is at most 60 s; with no event
  // since start it is "no", not an error.
  report.add(diag::kWindowEvents, "events in the last minute",
             std::string(yes_no(last_window_event_ && now - *last_window_event_ <= 60.0)));
  report.add(diag::kWindowEvents, "last event",
             last_window_event_ ? fmt::format("{:.0f} s ago", now - *last_window_event_)
                                : std::string("none since start"));

  // The tray section appears only when the App built a tray icon, so hosts without one show no
  // tray lines at all.
  if (tray_) {
    report.add(diag::kTray, "icon added", std::string(yes_no(tray_->added())));
    report.add(diag::kTray, "taskbar theme",
               tray_->theme() == TaskbarTheme::Light ? "light" : "dark");
  }

  report.add(diag::kPower, "power source", on_battery_ ? "battery" : "mains");
  report.add(diag::kPower, "energy saver", energy_saver_ ? "on" : "off");
  report.add(diag::kPower, "battery saver setting", settings_.batterySaver ? "on" : "off");
  report.add(diag::kPower, "saving energy now", std::string(yes_no(saver_active())));
  report.add(diag::kPower, "screen locked", std::string(yes_no(screen_locked_)));
  report.add(diag::kPower, "display off", std::string(yes_no(display_off_)));

  report.add(diag::kMusic, "tracks", std::to_string(music_.track_count()));
  report.add(diag::kMusic, "playing", std::string(yes_no(music_.playing)));

  // Without a registry port there is no autostart line, rather than a guessed "no".
  if (ports_.registry != nullptr) {
    report.add(diag::kAutostart, "starts this program",
               std::string(yes_no(ports_.registry->autostart_enabled())));
  }

  if (updater_) {
    report.add(diag::kUpdates, "base address", updater_->identity().base_url);
    // Before the first check the report quotes kFirstCheckDelay instead of a time, because
    // last_update_check_at_ still holds its start value of 0.
    if (updater_->checks_done() == 0) {
      report.add(diag::kUpdates, "last check",
                 fmt::format("none yet (the first comes {:.0f} s after start)", kFirstCheckDelay));
    } else {
      report.add(
          diag::kUpdates, "last check",
          fmt::format("{} ({:.0f} s ago)", updater_->last_check(), now - last_update_check_at_));
    }
    // The wait is clamped at zero, so an overdue check reads "in 0 s"; for example, next_check 90
    // at now 100 would otherwise print -10.
    report.add(diag::kUpdates, "next check",
               fmt::format("in {:.0f} s", std::max(0.0, updater_->next_check() - now)));
  } else {
    report.add(diag::kUpdates, "updates", "none in this host");
  }
}

// Builds the report in a fixed order: heading, the App's facts, the host's part, then the log's
// tail. A log that cannot be read only leaves the tail out. A failed write is returned before
// anything is logged or opened.
Result<std::filesystem::path> App::write_diagnosis(bool open) {
  SystemPort& system = *ports_.system;
  DiagnosisReport report(diagnosis_heading(system.system_file_time()));
  describe(report);
  if (ports_.diagnosis != nullptr) ports_.diagnosis->describe(report);
  const std::filesystem::path folder = log_dir(system, options_.folder_name);
  if (Result<std::string> log = system.read_file(folder / path_from_utf8(kLogFileName))) {
    report.set_log(*log);
  }
  Result<std::filesystem::path> written = write_diagnosis_file(system, folder, report.text(language()));
  if (!written) return written;
  log("diagnosis: written to " + path_to_utf8(*written));
  // Opening happens only after a successful write, with the path that was actually written.
  if (open) system.shell_open(path_to_utf8(*written));
  return written;
}

}  // namespace glim
