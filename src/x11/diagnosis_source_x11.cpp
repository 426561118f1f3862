#include "x11/diagnosis_source_x11.hpp"

#include <fmt/format.h>

#include <string>

#include "linux/linux_system.hpp"

namespace glim::x11 {
namespace {

constexpr const char* kWindowsOnly = "does not apply: an X11 desktop has no Windows shell";

// _NET_WM_NAME of the window manager's check window; empty without an EWMH window manager.
std::string window_manager_name(Display* d, Atom utf8_string) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const std::vector<long> ids = read_cardinals(d, DefaultRootWindow(d), check, XA_WINDOW);
  if (ids.empty()) return {};
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = kNone;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, static_cast<Window>(ids[0]), name, 0, 256, False, utf8_string, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 8) {
    out.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return out.empty() ? std::string("(unnamed)") : out;
}

}  // namespace

void X11Diagnosis::describe(DiagnosisReport& report) {
  report.add(diag::kProgram, "host", "X11 desktop (glimmet-x11)");
  report.add(diag::kProgram, "how the report was made",
             "glimmet-x11 --diagnose runs the program for a few seconds on its own");
  describe_linux_system(report);
  report.add(diag::kSystem, "X server",
             fmt::format("{} {} on {}", ServerVendor(d_), VendorRelease(d_), DisplayString(d_)));
  report.add(diag::kGraphics, "canvas", "Cairo image surfaces (software)");
  for (OverlayId id = 0; id < overlays_->overlay_count(); ++id) {
    report.add(diag::kOverlays, fmt::format("overlay {} presenter", id),
               overlays_->shared_memory(id) ? "ARGB window, MIT-SHM images"
                                            : "ARGB window, XPutImage (no shared memory)");
  }
  const std::string wm = window_manager_name(d_, atoms_->utf8_string);
  report.add(diag::kWindowManager, "window manager",
             wm.empty() ? std::string("none with EWMH") : wm);
  report.add(diag::kWindowManager, "compositing manager",
             std::string(yes_no(XGetSelectionOwner(d_, atoms_->cm_s0) != kNone)));
  report.add(diag::kNotifications, "notification state", kWindowsOnly);
  report.add(diag::kPanel, "panel",
             panel_served_ ? "the page in the default browser through the loopback bridge"
                           : "not served (start with --panel or --panel-port)");
  report.add(diag::kMusic, "engine", "SDL audio, MP3 through libmpg123");
  report.add(diag::kAutostart, "start with the system", kWindowsOnly);
}

}  // namespace glim::x11
