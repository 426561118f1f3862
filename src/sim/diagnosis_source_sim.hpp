// The preview's part of the diagnosis report (DiagnosisSource): beside what every Linux host
// says of the system, its own answers: its overlays present through the software compositor into
// the simulated desktop, and the items that belong to Windows (DWM attributes, the shell's
// notification state, WebView2, Media Foundation, the Run value) are named as not applying.
//
// Implements: DiagnosisSource (PreviewDiagnosis). Not implemented: nothing. Falls back: none.
#pragma once

#include "app/ports/diagnosis_source.hpp"
#include "linux/overlay_host_soft.hpp"

namespace glim {

class PreviewDiagnosis final : public DiagnosisSource {
 public:
  explicit PreviewDiagnosis(const SoftOverlays& overlays) : overlays_(&overlays) {}
  void describe(DiagnosisReport& report) override;

 private:
  const SoftOverlays* overlays_;
};

}  // namespace glim
