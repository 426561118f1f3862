#include "win/overlay_host_win32.hpp"

#include <fmt/format.h>

#include <utility>

namespace glim::win {

WinOverlayHost::WinOverlayHost(HINSTANCE instance, Clock& clock, LogLine log,
                               CreateD3DDevice create_d3d, MakeCompositionDevice make_composition)
    : instance_(instance),
      clock_(&clock),
      log_(std::move(log)),
      create_d3d_(create_d3d),
      make_composition_(make_composition) {}

WinOverlayHost::~WinOverlayHost() {
  destroy_overlays();
  release_graphics();
}

bool WinOverlayHost::device_ok() {
  judge_composition(false);
  return gfx_.device_ok();
}

Result<GfxKind> WinOverlayHost::create_graphics() {
  composition_.reset();
  commit_failure_.reset();
  const GfxKind kind = GLIM_TRY_VALUE(create_gfx(gfx_, create_d3d_));
  if (!guard_.fallen_back() && make_composition_) composition_ = make_composition_(gfx_);
  guard_.rebuilt();
  presenter_logged_ = false;
  return kind;
}

void WinOverlayHost::release_graphics() {
  composition_.reset();
  commit_failure_.reset();
  gfx_.release();
}

void WinOverlayHost::judge_composition(bool frame_done) {
  std::optional<CompositionFailure> failure = std::exchange(commit_failure_, std::nullopt);
  std::string where = "the device";
  for (size_t i = 0; i < overlays_.size(); ++i) {
    Overlay& o = overlays_[i];
    if (!o.composition) continue;
    const std::optional<CompositionFailure> f = o.composition->take_failure();
    if (f && !failure) {
      failure = f;
      where = fmt::format("overlay {}", i);
    }
  }
  if (!failure) {
    if (frame_done && composition_) guard_.frame_ok();
    return;
  }
  const std::string what =
      fmt::format("{} failed on {}: {}", failure->call, where, hresult_text(failure->hr));
  switch (guard_.failed()) {
    case PresenterVerdict::Keep: return;
    case PresenterVerdict::Rebuild: log("presenter: " + what + "; rebuilding"); break;
    case PresenterVerdict::Fallback:
      switched_off_reason_ = "composition failed again after a rebuild: " + what;
      log("presenter: layered windows for the rest of the session (" + what + ")");
      break;
  }
  // The App rebuilds the graphics and the overlays on its next frame; the world is untouched.
  gfx_.lost = true;
}

Result<OverlayId> WinOverlayHost::create_overlay(const MonitorInfo& monitor, size_t index) {
  if (gfx_.kind == GfxKind::None) return fail("no graphics device");
  GLIM_TRY(register_overlay_class(instance_));
  Overlay o;
  o.monitor = monitor;
  std::string refused;
  if (guard_.fallen_back()) {
    refused = "composition switched off for this session";
  } else if (!composition_) {
    refused = "DirectComposition: " +
              (gfx_.dcomp_error.empty() ? std::string("not offered") : gfx_.dcomp_error);
  } else {
    const HWND hwnd =
        GLIM_TRY_VALUE(create_overlay_window(instance_, monitor.rect, OverlayStyle::Composition));
    auto composition = composition_->create(hwnd);
    if (composition) {
      o.hwnd = hwnd;
      o.composition = std::move(*composition);
      o.presenter = Presenter::Composition;
      o.reason = "composition";
    } else {
      refused = composition.error().text;
      DestroyWindow(hwnd);
    }
  }
  if (!o.hwnd) {
    o.hwnd =
        GLIM_TRY_VALUE(create_overlay_window(instance_, monitor.rect, OverlayStyle::LayeredWindow));
    const PxRect& r = monitor.rect;
    o.layered = std::make_unique<LayeredCompositor>(gfx_, o.hwnd, r.l, r.t,
                                                    static_cast<uint32_t>(std::max(r.r - r.l, 1)),
                                                    static_cast<uint32_t>(std::max(r.b - r.t, 1)));
    o.presenter = Presenter::LayeredWindow;
    o.reason = guard_.fallen_back() && !switched_off_reason_.empty() ? switched_off_reason_ : refused;
  }
  if (!presenter_logged_ || o.presenter == Presenter::LayeredWindow) {
    if (o.presenter == Presenter::Composition) {
      log("presenter: DirectComposition");
    } else {
      log(fmt::format("presenter: layered window for overlay {} ({})", index, refused));
    }
    presenter_logged_ = o.presenter == Presenter::Composition;
  }
  overlays_.push_back(std::move(o));
  return OverlayId{overlays_.size() - 1};
}

void WinOverlayHost::destroy_overlays() {
  for (Overlay& o : overlays_) {
    if (o.hwnd) DestroyWindow(o.hwnd);
    o.hwnd = nullptr;
  }
  overlays_.clear();  // the visual trees and their surfaces go with them
}

Compositor& WinOverlayHost::compositor(OverlayId id) {
  Overlay& o = overlays_.at(id);
  if (o.composition) return *o.composition;
  return *o.layered;
}

void WinOverlayHost::set_shown(OverlayId id, bool shown) {
  Overlay& o = overlays_.at(id);
  if (o.shown == shown) return;
  o.shown = shown;
  if (!shown) {
    ShowWindow(o.hwnd, SW_HIDE);
    return;
  }
  const PxRect& r = o.monitor.rect;
  SetWindowPos(o.hwnd, HWND_TOPMOST, r.l, r.t, r.r - r.l, r.b - r.t,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void WinOverlayHost::set_click_through(OverlayId id, bool click_through) {
  Overlay& o = overlays_.at(id);
  if (o.click_through == click_through) return;
  o.click_through = click_through;
  const LONG ex = GetWindowLongW(o.hwnd, GWL_EXSTYLE);
  SetWindowLongW(o.hwnd, GWL_EXSTYLE,
                 click_through ? (ex | WS_EX_TRANSPARENT) : (ex & ~WS_EX_TRANSPARENT));
}

void WinOverlayHost::raise_topmost(OverlayId id) {
  const Overlay& o = overlays_.at(id);
  if (!o.shown) return;
  SetWindowPos(o.hwnd, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void WinOverlayHost::commit() {
  if (composition_) {
    const HRESULT hr = composition_->commit();
    if (FAILED(hr) && !commit_failure_) commit_failure_ = CompositionFailure{"Commit", hr};
  }
  const double now = clock_->now();
  for (Overlay& o : overlays_) {
    if (!o.layered || !o.shown) continue;
    const HRESULT hr = o.layered->commit(now);
    if (FAILED(hr) && !is_device_loss(hr))
      log(fmt::format("layered present: {}", hresult_text(hr)));
  }
  judge_composition(true);
}

void WinOverlayHost::set_cursor(CursorShape shape) {
  set_overlay_cursor(shape);
  switch (shape) {
    case CursorShape::SizeAll: SetCursor(LoadCursorW(nullptr, IDC_SIZEALL)); break;
    case CursorShape::Hand: SetCursor(LoadCursorW(nullptr, IDC_HAND)); break;
    case CursorShape::Normal: break;  // the window below sets its own
  }
}

void WinOverlayHost::capture_pointer(OverlayId id) {
  if (id < overlays_.size()) SetCapture(overlays_[id].hwnd);
}

void WinOverlayHost::release_pointer() { ReleaseCapture(); }

std::unique_ptr<OverlayHost> make_overlay_host(HINSTANCE instance, Clock& clock, LogLine log) {
  return std::make_unique<WinOverlayHost>(instance, clock, std::move(log));
}

}  // namespace glim::win
