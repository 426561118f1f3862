// The X11 host's part of the diagnosis report (DiagnosisSource): the X server and display, the
// window manager (EWMH name) and the compositing manager, how each overlay presents (MIT-SHM
// or plain XPutImage), and the items that belong to Windows named as not applying.
//
// Implements: DiagnosisSource (X11Diagnosis). Not implemented: nothing. Falls back: none.
#pragma once

#include "app/ports/diagnosis_source.hpp"
#include "x11/desktop_x11.hpp"
#include "x11/overlay_host_x11.hpp"

namespace glim::x11 {

class X11Diagnosis final : public DiagnosisSource {
 public:
  // `panel_served`: the panel bridge runs (--panel or --panel-port).
  X11Diagnosis(Display* display, const Atoms& atoms, const X11Overlays& overlays, bool panel_served)
      : d_(display), atoms_(&atoms), overlays_(&overlays), panel_served_(panel_served) {}
  void describe(DiagnosisReport& report) override;

 private:
  Display* d_;
  const Atoms* atoms_;
  const X11Overlays* overlays_;
  bool panel_served_;
};

}  // namespace glim::x11
