// The overlay host of a build that has no graphics backend: creating the device fails, so the
// App takes its "no graphics" path (no overlays, frame pace Off) while the program still scans
// the desktop, keeps its files and quits cleanly. The Direct2D/DirectComposition host replaces
// it in main.cpp.
#pragma once

#include "app/panic.hpp"
#include "app/ports/overlay_host.hpp"

namespace glim::win {

class NoGraphicsHost final : public OverlayHost {
 public:
  bool device_ok() override { return false; }
  Result<GfxKind> create_graphics() override { return fail("no graphics backend in this build"); }
  void release_graphics() override {}
  BitmapHandle flake_atlas() override { return {}; }
  Result<OverlayId> create_overlay(const MonitorInfo&, size_t) override {
    return fail("no graphics backend in this build");
  }
  void destroy_overlays() override {}
  // No overlay ever exists, so nobody can ask for its compositor.
  Compositor& compositor(OverlayId) override { panic("compositor of a missing overlay"); }
  void set_shown(OverlayId, bool) override {}
  void set_click_through(OverlayId, bool) override {}
  void raise_topmost(OverlayId) override {}
  void commit() override {}
  void set_cursor(CursorShape) override {}
  void capture_pointer(OverlayId) override {}
  void release_pointer() override {}
};

}  // namespace glim::win
