// The tray and registry adapters against the real Win32 calls (under Wine in CI): the Run
// value round trip, the theme value, the icon's add and re-add, and the menu as built.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: the shell header builds on it.
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "app/autostart.hpp"
#include "app/tray_menu.hpp"
#include "unit/win_test_windows.hpp"
#include "win/message_window.hpp"
#include "win/user_registry_win32.hpp"
#include "win/tray_win32.hpp"
#include "win/wide.hpp"

namespace glim {
namespace {

using win::kLightThemeValue;
using win::kPersonalizeKey;
using win::kRunKey;
using win::kRunValueName;

std::optional<std::wstring> read_sz(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD bytes = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

void write_sz(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void write_dword(const wchar_t* key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &value, sizeof value),
            ERROR_SUCCESS);
}

// Each test starts without our Run value and theme value and leaves none behind, so the
// prefix never starts anything at logon.
class WinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue);
  }
  const std::filesystem::path exe =
      std::filesystem::path(L"C:\\Users\\J\u00f6rg \u0421\u043d\u0435\u0433\\Apps\\glimmet.exe");
};

TEST_F(WinRegistryTest, AutostartRoundTripWritesTheQuotedPath) {
  win::WinRegistry registry(exe);
  EXPECT_FALSE(registry.autostart_enabled());  // a fresh installation

  registry.set_autostart(Autostart::On);
  EXPECT_EQ(read_sz(kRunKey, kRunValueName),
            L"\"C:\\Users\\J\u00f6rg \u0421\u043d\u0435\u0433\\Apps\\glimmet.exe\" --autostart");
  EXPECT_TRUE(registry.autostart_enabled());

  // Another copy in another folder sees the value as off until it writes its own.
  win::WinRegistry moved(L"C:\\Elsewhere\\glimmet.exe");
  EXPECT_FALSE(moved.autostart_enabled());
  moved.set_autostart(Autostart::On);
  EXPECT_TRUE(moved.autostart_enabled());
  EXPECT_FALSE(registry.autostart_enabled());

  registry.set_autostart(Autostart::Off);
  EXPECT_FALSE(read_sz(kRunKey, kRunValueName).has_value());
  registry.set_autostart(Autostart::Off);  // nothing to delete: no change, no complaint
  EXPECT_FALSE(read_sz(kRunKey, kRunValueName).has_value());
  EXPECT_FALSE(registry.autostart_enabled());
}

TEST_F(WinRegistryTest, AutostartReadsHandEditedValues) {
  win::WinRegistry registry(exe);
  struct Case {
    const char* name;
    std::wstring value;
    bool expected;
  };
  const Case cases[] = {
      {"other case", L"\"c:\\USERS\\J\u00d6RG \u0441\u041d\u0415\u0413\\apps\\GLIMMET.exe\"", true},
      {"extra arguments",
       L"\"C:\\Users\\J\u00f6rg \u0421\u043d\u0435\u0433\\Apps\\glimmet.exe\" "
       L"--autostart --quiet",
       true},
      {"another folder", L"\"C:\\Apps\\glimmet.exe\" --autostart", false},
      {"too long to read", std::wstring(1100, L'x') + exe.wstring(), false},
  };
  for (const Case& c : cases) {
    write_sz(kRunKey, kRunValueName, c.value);
    EXPECT_EQ(registry.autostart_enabled(), c.expected) << c.name;
  }
  // A value of the wrong type reads as off.
  write_dword(kRunKey, kRunValueName, 1);
  EXPECT_FALSE(registry.autostart_enabled());
}

TEST_F(WinRegistryTest, ThemeIsLightOnlyWhenTheValueSaysOne) {
  win::WinRegistry registry(exe);
  EXPECT_FALSE(registry.system_uses_light_theme());  // absent on older systems: dark
  write_dword(kPersonalizeKey, kLightThemeValue, 1);
  EXPECT_TRUE(registry.system_uses_light_theme());
  write_dword(kPersonalizeKey, kLightThemeValue, 0);
  EXPECT_FALSE(registry.system_uses_light_theme());
  write_dword(kPersonalizeKey, kLightThemeValue, 2);
  EXPECT_FALSE(registry.system_uses_light_theme());
  write_sz(kPersonalizeKey, kLightThemeValue, L"1");  // wrong type
  EXPECT_FALSE(registry.system_uses_light_theme());
}

// A hidden top-level window like the program's message window, owning the icon.
class WinTrayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(window_.get(), nullptr); }
  testing::TestWindow window_{WS_POPUP, 0, RECT{0, 0, 0, 0}};
  HINSTANCE instance_ = GetModuleHandleW(nullptr);
};

TEST_F(WinTrayTest, IconIsAddedAndAddedAgainAfterTheTaskbarComesBack) {
  win::WinTray tray(window_.get(), instance_);
  ASSERT_TRUE(tray.refresh(tray_look(TaskbarTheme::Dark, false)));
  EXPECT_NE(tray.icon(), nullptr) << "icon resource 2 is linked into this runner";

  // A theme and update change modify the icon in place.
  EXPECT_TRUE(tray.refresh(tray_look(TaskbarTheme::Light, true)));
  EXPECT_NE(tray.icon(), nullptr);

  // Explorer restarted: it no longer knows the icon, so the modify fails and the icon is
  // added again.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = window_.get();
  gone.uID = win::kTrayIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  EXPECT_TRUE(tray.refresh(tray_look(TaskbarTheme::Light, true)));
  EXPECT_TRUE(tray.added());

  tray.remove();
  EXPECT_FALSE(tray.added());
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &gone)) << "remove took the icon away";
}

// The built menu as "id:text" lines, "-" for separators, "(grayed)" for disabled items.
std::string read_menu(HMENU menu) {
  std::string out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) return "unreadable";
    if (!out.empty()) out += " | ";
    if (info.fType & MFT_SEPARATOR) {
      out += "-";
    } else {
      out += std::to_string(info.wID) + ":" + win::to_utf8(text);
      if (info.fState & MFS_GRAYED) out += " (grayed)";
    }
  }
  return out;
}

TEST(WinTrayMenu, HoldsExactlyTheItemsInOrder) {
  struct Case {
    bool tracks, playing;
    const char* update;  // the available version, or none
    std::string expected;
  };
  const Case cases[] = {
      {false, false, nullptr, "100:Open glimmet\u2026 | - | 103:Quit glimmet"},
      {true, true, nullptr,
       "100:Open glimmet\u2026 | - | 101:Pause Music | 102:Next Track | - | 103:Quit glimmet"},
      {true, false, "1.0.1",
       "100:Open glimmet\u2026 | 104:Install update\u2026 (v1.0.1) | - | "
       "101:Play Holiday Music | 102:Next Track | - | 103:Quit glimmet"},
  };
  for (const Case& c : cases) {
    TrayMenuState state{c.tracks, c.playing, std::nullopt};
    if (c.update) state.update_version = c.update;
    const HMENU menu = win::build_tray_menu(tray_menu(state));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(read_menu(menu), c.expected);
    DestroyMenu(menu);
  }
}

}  // namespace
}  // namespace glim
