// The user's settings record and its "settings.json" document.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace glim {

enum class GarlandStyle : uint8_t { Classic = 0, Warm = 1, Icy = 2, Candy = 3 };

// Case-insensitive match of "classic", "warm", "icy" or "candy"; anything else is nothing.
std::optional<GarlandStyle> parse_garland_style(std::string_view text);
// The lowercase JSON spelling.
std::string_view garland_style_name(GarlandStyle style);

// The string table's languages (strings/*.json), the pseudo-locale included.
inline constexpr std::string_view kLanguageCodes[] = {
    "en", "de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "qps-ploc", "ru", "tr", "uk",
    "zh-Hans"};

// Field names double as the JSON keys, hence lowerCamelCase. Declaration order is the
// order the document is written in.
struct Settings {
  bool snowing = true;
  double snowfall = 0.45;
  double flakeSize = 1.0;
  double wind = 0.0;
  double driftDepth = 1.0;
  bool windowSnow = true;
  bool garlands = true;
  GarlandStyle garlandStyle = GarlandStyle::Classic;
  double twinkle = 1.0;
  bool dockSnow = true;
  bool plow = true;
  bool snowballs = true;
  bool batterySaver = false;
  bool snowOverFullscreen = false;
  bool musicOn = false;
  double musicVolume = 0.6;
  bool shuffle = true;
  std::string lastTrack;
  double lastPosition = 0.0;
  // The Windows panel opens in the default browser instead of WebView2. Set in the file by
  // hand (or by the installer); the panel neither shows nor changes it.
  bool panelInBrowser = false;
  // The language of the program's texts: "auto" (the system's) or a code of the string table
  // (kLanguageCodes); any other value is "auto".
  std::string language = "auto";

  // Never fails: a rejected document gives the defaults. The result is clamped.
  static Settings from_json(std::string_view text);
  // The pretty-printed document, all keys in declaration order, no trailing newline.
  std::string to_json() const;
  // Brings every field into its range; non-finite numbers take the field's default.
  void clamp();
  // The panel's setter. True when the key was handled (the record is then clamped).
  // "startWithWindows" is handled but changes no field: the caller acts on it.
  bool set_by_key(std::string_view key, const nlohmann::json& value);

  bool operator==(const Settings&) const = default;
};

// What a change made in the panel sets off besides the world taking the new record (which
// every change does). Core only names it; the app maps it to the action.
enum class SettingEffect : uint8_t {
  None,
  MusicVolume,     // the player's gain follows musicVolume
  MusicOrder,      // the play order is rebuilt with or without shuffle
  FullscreenRule,  // the overlays over full-screen apps are shown or hidden again
  Language,        // the tray's texts follow the language (the panel re-renders itself)
};

// One member of the record: its JSON key and field, how it is clamped, whether the panel shows
// and sets it, and what a change there sets off. The rows, in declaration order, are the only
// list of members: the file, the clamp, the panel's setter and its state document all walk them.
// The default is the field's initialiser; a value that cannot be clamped takes it.
struct SettingRow {
  using Field = std::variant<bool Settings::*, double Settings::*, std::string Settings::*,
                             GarlandStyle Settings::*>;
  std::string_view key;
  Field field;
  // Numbers: the closed range.
  double lo = 0.0;
  double hi = 0.0;
  // GarlandStyle: the lowercase names by value. Text: the known values, anything else taking
  // the default; empty, any text.
  std::span<const std::string_view> names = {};
  bool panel = false;
  SettingEffect effect = SettingEffect::None;
  // A switch a valid choice from the panel turns on (picking a garland style shows them).
  bool Settings::*turns_on = nullptr;
};

std::span<const SettingRow> setting_rows();
// Nothing for a key that is not a member.
const SettingRow* find_setting(std::string_view key);
// The member's value as the file and the panel spell it.
nlohmann::json setting_value(const Settings& settings, const SettingRow& row);

}  // namespace glim
