// The App's side of the notification-area icon: what it was last built with (theme, update
// design) and when it must be rebuilt. Works through the Tray and UserRegistry ports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/tray.hpp"
#include "app/ports/user_registry.hpp"
#include "app/tray_menu.hpp"

namespace glim {

class TrayIcon {
 public:
  // `log`, when given, hears one line per rebuild: the icon resource and whether the icon is
  // in the notification area.
  TrayIcon(Tray& tray, UserRegistry& registry, std::function<void(std::string_view)> log = nullptr)
      : tray_(tray), registry_(registry), log_(std::move(log)) {}

  // Reads the theme and (re)builds the icon for it and the update state; also what brings
  // the icon back after the notification area was re-created.
  void refresh(bool update_available);
  // After a system settings change: rebuilds the icon only when the theme changed.
  void theme_check();
  // After the updater's news: rebuilds the icon only when the update design must change.
  void update_check(bool update_available);
  // After a change of language or of the snowmen count: rebuilds the icon only when its
  // tooltip must change.
  void text_check(const TrayText& text);
  void remove();

  bool added() const { return added_; }
  TaskbarTheme theme() const { return theme_; }
  bool update_shown() const { return update_shown_; }

 private:
  TaskbarTheme read_theme() const;

  Tray& tray_;
  UserRegistry& registry_;
  std::function<void(std::string_view)> log_;
  bool added_ = false;
  TaskbarTheme theme_ = TaskbarTheme::Dark;
  bool update_shown_ = false;
  TrayText text_;
};

}  // namespace glim
