#include "sim/diagnosis_source_sim.hpp"

#include <fmt/format.h>
#include <mpg123.h>

#include <string>

#include "linux/linux_system.hpp"

namespace glim {

void PreviewDiagnosis::describe(DiagnosisReport& report) {
  constexpr const char* kWindowsOnly = "does not apply: the preview has no Windows shell";
  report.add(diag::kProgram, "host", "preview (simulated desktop)");
  describe_linux_system(report);
  report.add(diag::kGraphics, "canvas", "Cairo image surfaces (software)");
  for (OverlayId id = 0; id < overlays_->overlay_count(); ++id) {
    report.add(diag::kOverlays, fmt::format("overlay {} presenter", id),
               "software compositor into the simulated desktop");
  }
  report.add(diag::kWindowManager, "cloaking and frame bounds", kWindowsOnly);
  report.add(diag::kNotifications, "notification state", kWindowsOnly);
  report.add(diag::kPanel, "panel", "the page in the default browser through the loopback bridge");
  report.add(diag::kMusic, "engine",
             fmt::format("SDL audio, MP3 through libmpg123 (API {})", MPG123_API_VERSION));
  report.add(diag::kAutostart, "start with the system", kWindowsOnly);
}

}  // namespace glim
