#include "app/tray.hpp"

#include <string>

namespace glim {

TaskbarTheme TrayIcon::read_theme() const {
  return registry_.system_uses_light_theme() ? TaskbarTheme::Light : TaskbarTheme::Dark;
}

void TrayIcon::refresh(bool update_available) {
  theme_ = read_theme();
  const TrayLook look = tray_look(theme_, update_available, text_);
  added_ = tray_.refresh(look);
  update_shown_ = update_available;
  if (log_) {
    log_("tray icon " + std::to_string(look.icon_resource) + (added_ ? " shown" : " not shown"));
  }
}

void TrayIcon::theme_check() {
  if (read_theme() != theme_) refresh(update_shown_);
}

void TrayIcon::update_check(bool update_available) {
  if (update_available != update_shown_) refresh(update_available);
}

void TrayIcon::text_check(const TrayText& text) {
  if (text == text_) return;
  // Before the first build the text only waits for it.
  const bool tooltip_changes = added_ &&
      tray_look(theme_, update_shown_, text).tooltip != tray_look(theme_, update_shown_, text_).tooltip;
  text_ = text;
  if (tooltip_changes) refresh(update_shown_);
}

void TrayIcon::remove() {
  if (!added_) return;
  tray_.remove();
  added_ = false;
}

}  // namespace glim
