#include "app/tray.hpp"

namespace glim {

TaskbarTheme TrayIcon::read_theme() const {
  return registry_.system_uses_light_theme() ? TaskbarTheme::Light : TaskbarTheme::Dark;
}

void TrayIcon::refresh(bool update_available) {
  theme_ = read_theme();
  added_ = tray_.refresh(tray_look(theme_, update_available));
  update_shown_ = update_available;
}

void TrayIcon::theme_check() {
  if (read_theme() != theme_) refresh(update_shown_);
}

void TrayIcon::update_check(bool update_available) {
  if (update_available != update_shown_) refresh(update_available);
}

void TrayIcon::remove() {
  if (!added_) return;
  tray_.remove();
  added_ = false;
}

}  // namespace glim
