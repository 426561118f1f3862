// Shell_NotifyIconW with the full-size icon data and version 4 behaviour (select and
// context-menu notifications, anchor in wParam); TrackPopupMenuEx for the menu, run from the
// program's loop (modal_loops.hpp) and answered with a TrayChosen event.
//
// Not here: the icon's rectangle (Shell_NotifyIconGetRect), which the panel placement asks
// for itself.
#include "win/tray_win32.hpp"

#include <shellapi.h>

#include <cwchar>

#include "app/events.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

// The data block of Windows Vista and later on 64-bit Windows; older layouts lose the
// NIF_SHOWTIP behaviour.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "full-size NOTIFYICONDATAW expected");

NOTIFYICONDATAW icon_data(HWND owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner;
  data.uID = kTrayIconId;
  return data;
}

void copy_tooltip(const std::string& utf8, wchar_t (&tip)[128]) {
  const std::wstring wide = to_wide(utf8);
  // TrayLook already fits the buffer; cut anyway rather than overrun.
  const size_t n = wide.size() < std::size(tip) ? wide.size() : std::size(tip) - 1;
  std::wmemcpy(tip, wide.data(), n);
  tip[n] = L'\0';
}

}  // namespace

HMENU build_tray_menu(const std::vector<TrayMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (const TrayMenuItem& item : items) {
    if (item.kind == TrayMenuItem::Kind::Separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      const std::wstring text = to_wide(item.text);
      AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), item.id, text.c_str());
    }
  }
  return menu;
}

WinTray::~WinTray() {
  if (icon_ != nullptr) DestroyIcon(icon_);
}

bool WinTray::refresh(const TrayLook& look) {
  // The small-icon size follows the system's DPI (16 at 100 %, 20 at 125 %, ...); the
  // resource holds a drawn image for each.
  const HICON icon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(look.icon_resource),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));

  NOTIFYICONDATAW data = icon_data(owner_);
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon != nullptr ? NIF_ICON : 0);
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon;
  copy_tooltip(look.tooltip, data.szTip);
  data.uVersion = NOTIFYICON_VERSION_4;

  // After Explorer restarts it has forgotten the icon: the modify fails and we add it again.
  if (!added_ || !Shell_NotifyIconW(NIM_MODIFY, &data)) {
    added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (added_) Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = icon;
  return added_;
}

uint32_t run_tray_menu(HWND owner, const std::vector<TrayMenuItem>& items, int32_t x, int32_t y) {
  const HMENU menu = build_tray_menu(items);
  if (menu == nullptr) return 0;
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(owner);
  const BOOL chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x,
                                       y, owner, nullptr);
  // The documented companion of the foreground switch: lets the menu's owner settle.
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return chosen > 0 ? static_cast<uint32_t>(chosen) : 0;
}

void WinTray::show_menu(const std::vector<TrayMenuItem>& items, int32_t x, int32_t y) {
  run_modal(defer_, [owner = owner_, items, x, y] {
    post_event(Event::of(EventKind::TrayChosen, run_tray_menu(owner, items, x, y)));
  });
}

void WinTray::remove() {
  NOTIFYICONDATAW data = icon_data(owner_);
  Shell_NotifyIconW(NIM_DELETE, &data);
  added_ = false;
}

}  // namespace glim::win
