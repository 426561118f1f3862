// The Windows overlay host: the graphics set, one overlay window per monitor with its
// compositor (DirectComposition, or layered windows where composition cannot be had), and
// the pointer's shape and capture over them. Composition that fails while the program runs is
// rebuilt once like a lost device; failing again, every overlay presents through layered
// windows for the rest of the session (PresenterGuard decides, one log line says why).
//
// Implements: OverlayHost (WinOverlayHost). Not implemented: nothing. Falls back: from
// DirectComposition to layered windows (PresenterGuard).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/clock.hpp"
#include "app/ports/overlay_host.hpp"
#include "app/presenter_guard.hpp"
#include "win/compositor_dcomp.hpp"
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"
#include "win/overlay_window.hpp"

namespace glim::win {

using LogLine = std::function<void(std::string_view)>;

enum class Presenter : uint8_t { Composition, LayeredWindow };

class WinOverlayHost final : public OverlayHost {
 public:
  // `make_composition` is DirectComposition on the new graphics set; tests swap in a double.
  WinOverlayHost(HINSTANCE instance, Clock& clock, LogLine log,
                 CreateD3DDevice create_d3d = &create_d3d_device,
                 MakeCompositionDevice make_composition = &make_dcomp_device);
  WinOverlayHost(const WinOverlayHost&) = delete;
  WinOverlayHost& operator=(const WinOverlayHost&) = delete;
  ~WinOverlayHost() override;

  // Also where composition failures of the last frame are judged (it runs before every frame).
  bool device_ok() override;
  Result<GfxKind> create_graphics() override;
  void release_graphics() override;
  BitmapHandle flake_atlas() override { return gfx_.sprites.atlas; }

  Result<OverlayId> create_overlay(const MonitorInfo& monitor, size_t index) override;
  void destroy_overlays() override;
  Compositor& compositor(OverlayId id) override;
  void set_shown(OverlayId id, bool shown) override;
  void set_click_through(OverlayId id, bool click_through) override;
  void raise_topmost(OverlayId id) override;
  void commit() override;

  void set_cursor(CursorShape shape) override;
  void capture_pointer(OverlayId id) override;
  void release_pointer() override;

  // What tests and diagnostics look at.
  Gfx& gfx() { return gfx_; }
  size_t overlay_count() const { return overlays_.size(); }
  Presenter presenter(OverlayId id) const { return overlays_.at(id).presenter; }
  // Why the overlay presents the way it does: "composition", or why not.
  const std::string& presenter_reason(OverlayId id) const { return overlays_.at(id).reason; }
  // Composition failed beyond one rebuild: layered windows until the program ends.
  bool composition_switched_off() const { return guard_.fallen_back(); }
  HWND window(OverlayId id) const { return overlays_.at(id).hwnd; }
  LayeredCompositor* layered(OverlayId id) { return overlays_.at(id).layered.get(); }

 private:
  struct Overlay {
    MonitorInfo monitor;
    HWND hwnd = nullptr;
    Presenter presenter = Presenter::LayeredWindow;
    std::string reason;
    std::unique_ptr<CompositionCompositor> composition;
    std::unique_ptr<LayeredCompositor> layered;
    bool shown = false;
    bool click_through = true;
  };
  void log(std::string_view line) const {
    if (log_) log_(line);
  }
  // Takes the failures the composition calls kept and acts on the guard's verdict;
  // `frame_done` after a commit, when a clean frame counts as healthy.
  void judge_composition(bool frame_done);

  HINSTANCE instance_;
  Clock* clock_;
  LogLine log_;
  CreateD3DDevice create_d3d_;
  MakeCompositionDevice make_composition_;
  Gfx gfx_;
  std::unique_ptr<CompositionDevice> composition_;  // none: layered windows
  std::optional<CompositionFailure> commit_failure_;
  PresenterGuard guard_;
  std::string switched_off_reason_;
  bool presenter_logged_ = false;
  std::vector<Overlay> overlays_;
};

// The host glimmet.exe runs with.
std::unique_ptr<OverlayHost> make_overlay_host(HINSTANCE instance, Clock& clock, LogLine log);

}  // namespace glim::win
