// The notification-area icon on Windows: one icon (id 1) owned by the message window, its
// callback message, the icon images from the executable's resources, and the popup menu.
// Implements the Tray port; the App decides what the icon shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/ports/tray.hpp"
#include "win/message_window.hpp"

namespace glim::win {

// The icon's id among its owner's icons. It sends kTrayCallbackMessage (message_window.hpp)
// to the owner.
inline constexpr UINT kTrayIconId = 1;

// A popup menu holding `items` in order; null when the system cannot make one.
HMENU build_tray_menu(const std::vector<TrayMenuItem>& items);

class WinTray final : public Tray {
 public:
  // `owner` receives the callback message; `instance` holds the icon resources.
  WinTray(HWND owner, HINSTANCE instance) : owner_(owner), instance_(instance) {}
  WinTray(const WinTray&) = delete;
  WinTray& operator=(const WinTray&) = delete;
  ~WinTray() override;

  bool refresh(const TrayLook& look) override;
  std::optional<uint32_t> show_menu(const std::vector<TrayMenuItem>& items, int32_t x,
                                    int32_t y) override;
  void remove() override;

  bool added() const { return added_; }
  HICON icon() const { return icon_; }

 private:
  HWND owner_;
  HINSTANCE instance_;
  bool added_ = false;
  HICON icon_ = nullptr;
};

}  // namespace glim::win
