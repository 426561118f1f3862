#include "win/user_registry_win32.hpp"

#include <windows.h>

#include <cwchar>
#include <string>

#include "app/autostart.hpp"
#include "app/os_helpers.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace {

// The Run value is read into this many UTF-16 units; a longer one reads as off.
constexpr DWORD kRunValueUnits = 1024;

}  // namespace

void WinRegistry::set_autostart(Autostart autostart) {
  if (autostart == Autostart::Off) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);  // missing is fine
    return;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const std::wstring data = to_wide(run_value_text(path_to_utf8(exe_)));
  RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

bool WinRegistry::autostart_enabled() {
  wchar_t buffer[kRunValueUnits];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return false;
  }
  // The reported size counts the terminator; stop at the first NUL either way.
  const size_t units = wcsnlen(buffer, bytes / sizeof(wchar_t));
  return run_value_points_here(to_utf8(std::wstring_view(buffer, units)), path_to_utf8(exe_));
}

bool WinRegistry::system_uses_light_theme() {
  DWORD value = 0;
  DWORD bytes = sizeof value;
  return RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD,
                      nullptr, &value, &bytes) == ERROR_SUCCESS &&
         value == 1;
}

}  // namespace glim::win
