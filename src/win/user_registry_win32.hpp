// Start with Windows and the taskbar theme in the current user's registry. Implements the
// UserRegistry port; nothing outside HKEY_CURRENT_USER is touched, and nothing is written
// until set_autostart is called.
//
// Implements: UserRegistry (WinRegistry). Not implemented: nothing. Falls back: a Run value that
// cannot be read counts as absent.
#pragma once

#include <filesystem>

#include "app/ports/user_registry.hpp"

namespace glim::win {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"glimmet";
inline constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kLightThemeValue[] = L"SystemUsesLightTheme";

class WinRegistry final : public UserRegistry {
 public:
  // `exe` is the executable the Run value starts: the running one in the program.
  explicit WinRegistry(std::filesystem::path exe) : exe_(std::move(exe)) {}

  void set_autostart(Autostart autostart) override;
  bool autostart_enabled() override;
  bool system_uses_light_theme() override;

 private:
  std::filesystem::path exe_;
};

}  // namespace glim::win
