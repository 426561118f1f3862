// The Windows part of the diagnosis report (DiagnosisSource): the Windows version and build
// (and Wine's version where it runs under Wine), the DPI awareness in effect, the graphics
// adapter with the device probe's findings and whether DirectComposition was had, each
// overlay's presenter and why, whether DWM answers the cloaking and frame-bounds attributes,
// the shell's notification state, the WebView2 runtime and which loader found it, whether
// Media Foundation's media engine can be created, and the Run value as written.
//
// It only asks; it changes nothing (the media check creates no engine, only its class
// factory). An answer the system refuses is reported with its error, never guessed.
//
// run_diagnosis_probe is "--diagnose" with no running instance: a fresh process reads what it
// can itself (graphics created and released again, no overlay windows) and says which items
// only the running program knows.
//
// Implements: DiagnosisSource (WinDiagnosis). Not implemented: nothing. Falls back: a refused
// question is reported with its error.
#pragma once

#include <windows.h>

#include <filesystem>

#include "app/ports/diagnosis_source.hpp"
#include "app/ports/system.hpp"
#include "win/overlay_host_win32.hpp"

namespace glim::win {

class WinDiagnosis final : public DiagnosisSource {
 public:
  // `overlays`: the host whose device and overlays are described. `window`: a window of ours
  // to ask DWM about when there is no foreground window. `local_dir`: the WebView2 loader's
  // folder.
  WinDiagnosis(SystemPort& system, WinOverlayHost& overlays, HWND window,
               std::filesystem::path local_dir)
      : system_(&system), overlays_(&overlays), window_(window), local_dir_(std::move(local_dir)) {}

  void describe(DiagnosisReport& report) override;

 private:
  SystemPort* system_;
  WinOverlayHost* overlays_;
  HWND window_;
  std::filesystem::path local_dir_;
};

// Writes (and, when `open`, opens) the report of a fresh process; the exit code.
int run_diagnosis_probe(SystemPort& system, bool open);

}  // namespace glim::win
