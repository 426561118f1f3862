// The App's side of the control panel: opening it (with the prompt when that fails), the toggle
// on a tray click, closing it, and the panel's events and page commands that concern the window.
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/panel_placement.hpp"
#include "app/ports/panel_host.hpp"

namespace glim {

bool App::panel_open() const { return ports_.panel != nullptr && ports_.panel->is_open(); }

void App::open_panel() {
  PanelHost* panel = ports_.panel;
  if (panel == nullptr || panel->is_open()) return;
  std::vector<MonitorInfo> fresh;
  std::span<const MonitorInfo> monitors = monitors_;
  if (monitors.empty()) {
    fresh = ports_.desktop->monitors();
    sort_monitors(fresh);
    monitors = fresh;
  }
  // Nothing remembers an earlier failure: every attempt starts afresh and prompts again.
  if (panel->open(monitors) == PanelOpenResult::Failed) panel->show_runtime_missing();
}

void App::hide_panel() {
  if (ports_.panel == nullptr) return;
  ports_.panel->close();
  panel_closed_at_ = ports_.clock->now();
}

void App::toggle_panel() {
  if (panel_open()) {
    hide_panel();
    save_all();
  } else if (ports_.clock->now() - panel_closed_at_ > kPanelReopenDelay) {
    open_panel();
  }
}

void App::handle_panel_event(const Event& e) {
  switch (e.kind) {
    case EventKind::PanelReady:
      if (ports_.panel != nullptr) ports_.panel->attach_controller(options_.debug);
      break;
    case EventKind::PanelDismissed:
      if (panel_open()) {
        hide_panel();
        save_all();
      }
      break;
    case EventKind::PanelFailed:
      hide_panel();
      if (ports_.panel != nullptr) ports_.panel->show_runtime_missing();
      break;
    default: break;
  }
}

void App::set_panel_height(const nlohmann::json& h) {
  if (ports_.panel == nullptr || !h.is_number()) return;
  ports_.panel->set_page_height(clamp_page_height(h.get<double>(), kPanelInitialHeightCss));
}

void App::panel_page_ready() {
  if (ports_.panel != nullptr) ports_.panel->show();
}

}  // namespace glim
