// The App's side of the notification-area icon: the click that toggles the panel and the
// context menu's commands.
#include <fmt/format.h>

#include <limits>

#include "app/app.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"
#include "app/tray_menu.hpp"

namespace glim {

std::optional<std::string> App::available_update() const {
  if (updater_ && updater_->available()) return updater_->available()->version;
  return std::nullopt;
}

std::string App::language() const {
  return settings_.language == kAutoLanguage ? system_language_ : settings_.language;
}

TrayText App::tray_text() const {
  return {language(), persistence_.stats_with_counts(world_, local_date(*ports_.system)).snowmen};
}

void App::refresh_tray_icon() {
  if (!tray_) return;
  tray_->text_check(tray_text());
  tray_->update_check(available_update().has_value());
}

void App::on_tray_select(double now) {
  const bool shown = ports_.panel != nullptr && ports_.panel->is_open();
  switch (tray_select_action(shown ? PanelShown::Yes : PanelShown::No, now, panel_closed_at_)) {
    case SelectAction::HidePanel:
      hide_panel();
      save_all();
      break;
    case SelectAction::OpenPanel: open_panel(); break;
    case SelectAction::Nothing: break;
  }
}

void App::on_tray_menu(int32_t x, int32_t y) {
  if (ports_.panel != nullptr && ports_.panel->is_open()) {
    hide_panel();
    save_all();
  }
  if (ports_.tray == nullptr) return;
  TrayMenuState state;
  state.language = language();
  state.has_tracks = playlist_has_tracks();
  state.music_playing = music_playing();
  state.update_version = available_update();
  const std::vector<TrayMenuItem> items = tray_menu(state);
  if (options_.debug) log("tray menu: " + describe_menu(items));
  ports_.tray->show_menu(items, x, y);
}

void App::on_tray_chosen(int64_t id) {
  if (options_.debug) log(fmt::format("tray menu chosen: {}", id));
  if (id <= 0 || id > std::numeric_limits<uint32_t>::max()) return;
  if (const std::optional<TrayCommand> command = tray_command(static_cast<uint32_t>(id))) {
    run_tray_command(*command);
  }
}

void App::run_tray_command(TrayCommand command) {
  switch (command) {
    case TrayCommand::Open: open_panel(); break;
    case TrayCommand::InstallUpdate:
      open_at_update_ = true;
      open_panel();
      break;
    case TrayCommand::ToggleMusic: toggle_music(); break;
    case TrayCommand::NextTrack: next_track(); break;
    case TrayCommand::Quit: quit_requested_ = true; break;
  }
}

}  // namespace glim
