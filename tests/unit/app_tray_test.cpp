// The tray's portable rules: the menu for each music/update state, the tooltip, the icon
// choice, the panel toggle, the Run value and its match against the running executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/autostart.hpp"
#include "app/tray.hpp"
#include "app/tray_menu.hpp"
#include "app/unicode_case.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::FakeRegistry;
using testing::FakeTray;

TEST(TrayMenu, HoldsTheItemsOfEachState) {
  struct Case {
    const char* name;
    bool tracks, playing;
    const char* update;  // the available version, or none
    std::string expected;
  };
  const Case cases[] = {
      {"empty playlist", false, false, nullptr, "100:Open glimmet\u2026 | - | 103:Quit glimmet"},
      {"empty playlist, update", false, false, "1.2.0",
       "100:Open glimmet\u2026 | 104:Install update\u2026 (v1.2.0) | - | 103:Quit glimmet"},
      {"tracks, stopped", true, false, nullptr,
       "100:Open glimmet\u2026 | - | 101:Play Holiday Music | 102:Next Track | - | "
       "103:Quit glimmet"},
      {"tracks, playing, update", true, true, "1.0.1",
       "100:Open glimmet\u2026 | 104:Install update\u2026 (v1.0.1) | - | 101:Pause Music | "
       "102:Next Track | - | 103:Quit glimmet"},
      // Music playing with an empty playlist cannot offer a pause it could not resume.
      {"playing, no tracks", false, true, nullptr, "100:Open glimmet\u2026 | - | 103:Quit glimmet"},
  };
  for (const Case& c : cases) {
    TrayMenuState state{c.tracks, c.playing, std::nullopt};
    if (c.update) state.update_version = c.update;
    EXPECT_EQ(describe_menu(tray_menu(state)), c.expected) << c.name;
  }
}

TEST(TrayMenu, SpeaksTheUsersLanguage) {
  EXPECT_EQ(describe_menu(tray_menu({true, true, "1.2.0", "de"})),
            "100:glimmet \u00f6ffnen\u2026 | 104:Update installieren\u2026 (v1.2.0) | - | "
            "101:Musik pausieren | 102:N\u00e4chster Titel | - | 103:glimmet beenden");
  EXPECT_EQ(describe_menu(tray_menu({false, false, std::nullopt, "ja"})),
            "100:glimmet \u3092\u958b\u304f\u2026 | - | 103:glimmet \u3092\u7d42\u4e86");
}

TEST(TrayMenu, EveryCommandIdMapsBackAndNothingElseDoes) {
  for (const TrayMenuItem& i : tray_menu({true, true, "2.0.0"})) {
    if (i.kind == TrayMenuItem::Kind::Command) {
      ASSERT_TRUE(tray_command(i.id).has_value()) << i.id;
      EXPECT_EQ(static_cast<uint32_t>(*tray_command(i.id)), i.id);
    }
  }
  EXPECT_FALSE(tray_command(0).has_value());  // the menu was dismissed
  EXPECT_FALSE(tray_command(99).has_value());
  EXPECT_FALSE(tray_command(105).has_value());
}

TEST(TrayLook, IconAndTooltipFollowThemeAndUpdate) {
  struct Case {
    TaskbarTheme theme;
    bool update;
    int icon;
    const char* tooltip;
  };
  const Case cases[] = {
      {TaskbarTheme::Dark, false, 2, "glimmet"},
      {TaskbarTheme::Light, false, 3, "glimmet"},
      {TaskbarTheme::Dark, true, 4, "glimmet \u2014 update available"},
      {TaskbarTheme::Light, true, 5, "glimmet \u2014 update available"},
  };
  for (const Case& c : cases) {
    const TrayLook look = tray_look(c.theme, c.update);
    EXPECT_EQ(look.icon_resource, c.icon);
    EXPECT_EQ(look.tooltip, c.tooltip);
  }
}

TEST(TrayLook, TooltipCountsSnowmenInTheUsersLanguage) {
  EXPECT_EQ(tray_look(TaskbarTheme::Dark, false, {"en", 0}).tooltip, "glimmet");
  EXPECT_EQ(tray_look(TaskbarTheme::Dark, false, {"en", 1}).tooltip, "glimmet\n1 snowman built");
  EXPECT_EQ(tray_look(TaskbarTheme::Dark, true, {"ru", 22}).tooltip,
            "glimmet \u2014 \u0434\u043e\u0441\u0442\u0443\u043f\u043d\u043e "
            "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435\n"
            "22 \u0441\u043d\u0435\u0433\u043e\u0432\u0438\u043a\u0430 "
            "\u0441\u043b\u0435\u043f\u043b\u0435\u043d\u043e");
}

TEST(TrayLook, ClipKeepsTheTerminatorAndWholeCharacters) {
  const std::string snowman = "\u2603";    // one UTF-16 unit, three bytes
  const std::string flake = "\U0001F328";  // a surrogate pair, four bytes
  const std::string a127(127, 'a');
  EXPECT_EQ(clip_utf16(a127, 128), a127);
  EXPECT_EQ(clip_utf16(a127 + "b", 128), a127);
  EXPECT_EQ(clip_utf16(std::string(126, 'a') + flake, 128), std::string(126, 'a'));
  EXPECT_EQ(clip_utf16(std::string(125, 'a') + flake, 128), std::string(125, 'a') + flake);
  std::string snowmen;
  for (int i = 0; i < 200; ++i) snowmen += snowman;
  EXPECT_EQ(clip_utf16(snowmen, 128).size(), 127 * snowman.size());
  EXPECT_EQ(clip_utf16("abc", 0), "");
}

TEST(TraySelect, TogglesThePanelButNeverReopensItAtOnce) {
  struct Case {
    PanelShown shown;
    double now;
    double hidden_at;
    SelectAction expected;
  };
  const Case cases[] = {
      {PanelShown::Yes, 50.0, -10.0, SelectAction::HidePanel},
      {PanelShown::No, 0.0, -10.0, SelectAction::OpenPanel},  // never hidden yet
      {PanelShown::No, 20.1, 20.0, SelectAction::Nothing},    // the deactivating click
      {PanelShown::No, 20.34, 20.0, SelectAction::Nothing},
      {PanelShown::No, 20.4, 20.0, SelectAction::OpenPanel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray_select_action(c.shown, c.now, c.hidden_at), c.expected)
        << c.now << " after " << c.hidden_at;
  }
}

TEST(Autostart, RunValueQuotesThePathAsItIs) {
  EXPECT_EQ(run_value_text("C:\\Apps\\glimmet.exe"), "\"C:\\Apps\\glimmet.exe\" --autostart");
  EXPECT_EQ(run_value_text("C:\\Users\\Jörg Снег\\Program Files\\glimmet.exe"),
            "\"C:\\Users\\Jörg Снег\\Program Files\\glimmet.exe\" --autostart");
  EXPECT_EQ(run_value_text("glimmet.exe"), "\"glimmet.exe\" --autostart");
}

TEST(Autostart, StoredValueMatchesOnlyThisExecutable) {
  const std::string exe = "C:\\Users\\Jörg Снег\\AppData\\Local\\ÉTÉ\\glimmet.exe";
  struct Case {
    const char* name;
    std::string value;
    bool expected;
  };
  const Case cases[] = {
      {"as written", run_value_text(exe), true},
      {"letter case, ASCII and not",
       "\"c:\\USERS\\jÖRG сНЕГ\\appdata\\LOCAL\\été\\GLIMMET.EXE\" --autostart", true},
      {"extra arguments", run_value_text(exe) + " --quiet --debug", true},
      {"unquoted", exe, true},
      {"another folder", run_value_text("C:\\Users\\Jörg Снег\\Desktop\\glimmet.exe"), false},
      {"another drive", run_value_text("D:\\Users\\Jörg Снег\\AppData\\Local\\ÉTÉ\\glimmet.exe"),
       false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_value_points_here(c.value, exe), c.expected) << c.name;
  }
}

TEST(UnicodeCase, LowersEveryScriptInFull) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ABC xyz 09\\:", "abc xyz 09\\:"},
      {"ÀÉÎÕÜ ÆØÅ ß", "àéîõü æøå ß"},
      {"ĀĂĄĆĈ ŁŃ Ÿ", "āăąćĉ łń ÿ"},
      {"ЁЖЗ ЇЄ Ӂ", "ёжз їє ӂ"},
      {"ΑΒΓ ΆΈ", "αβγ άέ"},
      {"ՀԱՅ ႠႡ", "հայ ⴀⴁ"},
      {"ＡＢＣ Ⅻ Ⓐ", "ａｂｃ ⅻ ⓐ"},
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},  // Deseret, Adlam
      {"İstanbul", "i\u0307stanbul"},                    // one letter becomes two
      {"KELVIN \u212A \u2126", "kelvin k \u03C9"},
      // Σ ends a word unless a cased letter follows, marks in between notwithstanding.
      {"ΟΔΟΣ ΟΔΟΣ. ΣΑ Σ ΑΣ\u0301Α", "οδος οδος. σα σ ασ\u0301α"},
      {"ΑΣ\u0301", "ας\u0301"},
      {"\xFF"
       "A\xC3",
       "\uFFFD"
       "a\uFFFD"},  // broken bytes are replaced, not dropped
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

// The tray icon's bookkeeping against fakes of its two ports.
TEST(TrayIcon, RebuildsOnlyWhenThemeOrUpdateDesignChanges) {
  FakeTray tray;
  FakeRegistry registry;
  TrayIcon icon(tray, registry);
  icon.refresh(false);
  ASSERT_EQ(tray.shown.size(), 1u);
  EXPECT_EQ(tray.shown.back().icon_resource, 2);
  EXPECT_TRUE(icon.added());

  icon.theme_check();  // unchanged
  icon.update_check(false);
  EXPECT_EQ(tray.shown.size(), 1u);

  registry.light = true;
  icon.theme_check();
  ASSERT_EQ(tray.shown.size(), 2u);
  EXPECT_EQ(tray.shown.back().icon_resource, 3);

  icon.update_check(true);
  ASSERT_EQ(tray.shown.size(), 3u);
  EXPECT_EQ(tray.shown.back().icon_resource, 5);
  EXPECT_EQ(tray.shown.back().tooltip, "glimmet \u2014 update available");

  registry.light = false;  // a theme change keeps the update design
  icon.theme_check();
  EXPECT_EQ(tray.shown.back().icon_resource, 4);

  icon.update_check(false);
  EXPECT_EQ(tray.shown.back().icon_resource, 2);
  EXPECT_EQ(tray.shown.back().tooltip, "glimmet");

  // A new language or snowmen count rebuilds only when the tooltip says something new.
  const size_t builds = tray.shown.size();
  icon.text_check({"de", 0});
  EXPECT_EQ(tray.shown.size(), builds);
  icon.text_check({"de", 2});
  ASSERT_EQ(tray.shown.size(), builds + 1);
  EXPECT_EQ(tray.shown.back().tooltip, "glimmet\n2 Schneem\u00e4nner gebaut");
  icon.update_check(true);
  EXPECT_EQ(tray.shown.back().tooltip, "glimmet \u2014 Update verf\u00fcgbar\n2 Schneem\u00e4nner gebaut");
}

TEST(TrayIcon, RemovesOnlyAnAddedIconAndRetriesAFailedAdd) {
  FakeTray tray;
  FakeRegistry registry;
  TrayIcon icon(tray, registry);
  tray.accept = false;
  icon.refresh(false);
  EXPECT_FALSE(icon.added());
  icon.remove();
  EXPECT_EQ(tray.removed, 0);

  tray.accept = true;  // e.g. the notification area came back
  icon.refresh(false);
  EXPECT_TRUE(icon.added());
  icon.remove();
  icon.remove();
  EXPECT_EQ(tray.removed, 1);
}

}  // namespace
}  // namespace glim
