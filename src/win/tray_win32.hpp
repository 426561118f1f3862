// The notification-area icon on Windows: one icon (id 1) owned by the message window, its
// callback message, the icon images from the executable's resources, and the popup menu.
// Implements the Tray port; the App decides what the icon shows.
//
// Implements: Tray (WinTray). Not implemented: nothing. Falls back: an icon the shell refuses
// is added again when Explorer restarts (TaskbarCreated).
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/ports/tray.hpp"
#include "win/message_window.hpp"
#include "win/modal_loops.hpp"

namespace glim::win {

// The icon's id among its owner's icons. It sends kTrayCallbackMessage (message_window.hpp)
// to the owner.
inline constexpr UINT kTrayIconId = 1;

// A popup menu holding `items` in order; null when the system cannot make one.
HMENU build_tray_menu(const std::vector<TrayMenuItem>& items);
// Shows `items` at (x, y) for `owner` and waits for the user: the chosen id, 0 when the menu
// was dismissed or could not be made.
uint32_t run_tray_menu(HWND owner, const std::vector<TrayMenuItem>& items, int32_t x, int32_t y);

class WinTray final : public Tray {
 public:
  // `owner` receives the callback message; `instance` holds the icon resources; the menu
  // runs through `defer` (at once without one).
  WinTray(HWND owner, HINSTANCE instance, DeferModal defer = {})
      : owner_(owner), instance_(instance), defer_(std::move(defer)) {}
  WinTray(const WinTray&) = delete;
  WinTray& operator=(const WinTray&) = delete;
  ~WinTray() override;

  bool refresh(const TrayLook& look) override;
  void show_menu(const std::vector<TrayMenuItem>& items, int32_t x, int32_t y) override;
  void remove() override;

  bool added() const { return added_; }
  HICON icon() const { return icon_; }

 private:
  HWND owner_;
  HINSTANCE instance_;
  DeferModal defer_;
  bool added_ = false;
  HICON icon_ = nullptr;
};

}  // namespace glim::win
