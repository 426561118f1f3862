// The notification-area icon as the App drives it. The Windows adapter owns the icon's
// system handles; the App decides what it shows (app/tray_menu.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/tray_menu.hpp"

namespace glim {

class Tray {
 public:
  virtual ~Tray() = default;

  // Adds the icon, or brings the shown one up to date with `look`; when the update fails
  // because the notification area was rebuilt, the icon is added again. True when the icon
  // is in the notification area afterwards.
  virtual bool refresh(const TrayLook& look) = 0;
  // Shows `items` as a menu at the anchor (physical screen pixels) and waits for the user:
  // the chosen item's id, or none when the menu was dismissed or could not be made.
  virtual std::optional<uint32_t> show_menu(const std::vector<TrayMenuItem>& items, int32_t x,
                                            int32_t y) = 0;
  // Takes the icon out of the notification area.
  virtual void remove() = 0;
};

}  // namespace glim
