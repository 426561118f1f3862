// The notification-area icon on Windows: one icon (id 1) owned by the message window, its
// callback message, the icon images from the executable's resources, and the popup menu.
// Implements the Tray port; the App decides what the icon shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/ports/tray.hpp"

namespace glim::win {

// The message the icon sends to its owner window; the low word of lParam is the
// notification (NIN_SELECT, NIN_KEYSELECT, WM_CONTEXTMENU), and for WM_CONTEXTMENU the
// signed x and y of the anchor are the low and high words of wParam.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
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
