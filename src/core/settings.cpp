/*
 * Maps each member of the settings record to one row of a single table, kRows, and every operation
 * walks that table: reading the JSON file, writing it back, clamping, and the panel's per-key
 * setter. Each row's field is a variant of member pointers, so std::visit with an overload set
 * picks the handling by field type. from_json reads members strictly and falls back to the
 * defaults on any mismatch, then clamps. set_by_key accepts only panel rows and clamps after a
 * change. Garland styles travel as lowercase names indexed by enum value.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "core/json_strict.hpp"

namespace glim {
namespace {

// Indexed by GarlandStyle value, so the order must follow the enum: index 2 is Icy.
constexpr std::array<std::string_view, 4> kStyleNames = {"classic", "warm", "icy", "candy"};

// Upper bound for lastPosition: fmin against infinity leaves any finite value as it is, so the
// clamp only lifts negatives to 0.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// "auto" (the system's language) or one of the string table's codes.
constexpr auto kLanguageChoices = [] {
  // Slot 0 holds "auto" and the codes follow it, so the array has one more entry than
  // kLanguageCodes.
  std::array<std::string_view, std::size(kLanguageCodes) + 1> out{"auto"};
  std::copy(std::begin(kLanguageCodes), std::end(kLanguageCodes), out.begin() + 1);
  return out;
}();

// The field's name is its key.
#define MEMBER(name) .key = #name, .field = &Settings::name

// Declaration order. musicOn, lastTrack and lastPosition belong to the music player, not the
// panel, and panelInBrowser to whoever decides how the panel opens.
const std::array kRows = {
    SettingRow{MEMBER(snowing), .panel = true},
    SettingRow{MEMBER(snowfall), .lo = 0.0, .hi = 1.0, .panel = true},
    SettingRow{MEMBER(flakeSize), .lo = 0.5, .hi = 1.6, .panel = true},
    SettingRow{MEMBER(wind), .lo = -1.0, .hi = 1.0, .panel = true},
    SettingRow{MEMBER(driftDepth), .lo = 0.4, .hi = 1.6, .panel = true},
    SettingRow{MEMBER(windowSnow), .panel = true},
    SettingRow{MEMBER(garlands), .panel = true},
    SettingRow{MEMBER(garlandStyle), .names = kStyleNames, .panel = true,
               .turns_on = &Settings::garlands},
    SettingRow{MEMBER(twinkle), .lo = 0.2, .hi = 2.5, .panel = true},
    SettingRow{MEMBER(dockSnow), .panel = true},
    SettingRow{MEMBER(plow), .panel = true},
    SettingRow{MEMBER(snowballs), .panel = true},
    SettingRow{MEMBER(batterySaver), .panel = true},
    SettingRow{MEMBER(snowOverFullscreen), .panel = true, .effect = SettingEffect::FullscreenRule},
    SettingRow{MEMBER(musicOn)},
    SettingRow{MEMBER(musicVolume), .lo = 0.0, .hi = 1.0, .panel = true,
               .effect = SettingEffect::MusicVolume},
    SettingRow{MEMBER(shuffle), .panel = true, .effect = SettingEffect::MusicOrder},
    SettingRow{MEMBER(lastTrack)},
    SettingRow{MEMBER(lastPosition), .lo = 0.0, .hi = kNoLimit},
    SettingRow{MEMBER(panelInBrowser)},
    SettingRow{MEMBER(language), .names = kLanguageChoices, .panel = true,
               .effect = SettingEffect::Language},
};

#undef MEMBER

// Overload set for std::visit: each lambda's call operator is inherited, so an exact overload such
// as the GarlandStyle one wins over the generic auto lambda.
template <typename... F>
struct Visit : F... {
  using F::operator()...;
};

// Exact, case-sensitive membership test against the row's names.
bool is_known(const SettingRow& row, std::string_view text) {
  return std::find(row.names.begin(), row.names.end(), text) != row.names.end();
}

// Stores v when it has the field's JSON type.
template <typename T, typename J>
bool store(T& field, const J& v) {
  // The JSON type must match the field's type. A JSON integer passes is_number for a double, but a
  // string "1" does not, and on a mismatch the field is left untouched.
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return false;
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number()) return false;
  } else {
    if (!v.is_string()) return false;
  }
  field = v.template get<T>();
  return true;
}

// Reads one member of the file strictly; false rejects the whole document. Text outside a
// list of known values is left for the clamp, a style must be spelled exactly.
bool read_member(Settings& s, const SettingRow& row, const nlohmann::ordered_json& v) {
  return std::visit(Visit{
                        [&](GarlandStyle Settings::*f) {
                          // In the file a style must be a string spelled exactly like one of the
                          // names, and its index becomes the enum value. "icy" gives Icy (2),
                          // while "Icy" fails and rejects the document.
                          if (!v.is_string()) return false;
                          const auto& text = v.get_ref<const std::string&>();
                          for (std::size_t i = 0; i < row.names.size(); ++i) {
                            if (text == row.names[i]) {
                              s.*f = static_cast<GarlandStyle>(i);
                              return true;
                            }
                          }
                          return false;
                        },
                        [&](auto f) { return store(s.*f, v); },
                    },
                    row.field);
}

// The panel's change of one member; false when the value has the wrong type. A style the panel
// does not know changes nothing but still counts as handled.
bool set_member(Settings& s, const SettingRow& row, const nlohmann::json& v) {
  return std::visit(Visit{
                        [&](GarlandStyle Settings::*f) {
                          // A wrong type or an unknown name returns true without touching the
                          // record, unlike store's false for the other fields. parse_garland_style
                          // ignores ASCII case here.
                          if (!v.is_string()) return true;
                          const auto style = parse_garland_style(v.get_ref<const std::string&>());
                          if (!style) return true;
                          s.*f = *style;
                          // A valid choice also switches on the row's turns_on field, so picking a
                          // style turns garlands on.
                          if (row.turns_on != nullptr) s.*row.turns_on = true;
                          return true;
                        },
                        [&](auto f) { return store(s.*f, v); },
                    },
                    row.field);
}

// ASCII-only lowering that does not depend on the C locale; every other byte passes through
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<GarlandStyle> parse_garland_style(std::string_view text) {
  for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
    const std::string_view name = kStyleNames[i];
    // Checking the length first means "warmer" never matches "warm". The names are already
    // lowercase, so only the input is lowered: "WARM" gives Warm.
    if (text.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(text[k]) == name[k];
    if (same) return static_cast<GarlandStyle>(i);
  }
  return std::nullopt;
}

std::string_view garland_style_name(GarlandStyle style) {
  const auto i = static_cast<std::size_t>(style);
  // An out-of-range enum value is spelled "classic", so the output is always one of the known
  // names.
  return i < kStyleNames.size() ? kStyleNames[i] : kStyleNames[0];
}

std::span<const SettingRow> setting_rows() { return kRows; }

const SettingRow* find_setting(std::string_view key) {
  for (const SettingRow& row : kRows)
    if (row.key == key) return &row;
  return nullptr;
}

// Spelled the same way as to_json: a style as its name, every other field converted directly by
// nlohmann::json.
nlohmann::json setting_value(const Settings& s, const SettingRow& row) {
  return std::visit(Visit{
                        [&](GarlandStyle Settings::*f) {
                          return nlohmann::json(std::string(garland_style_name(s.*f)));
                        },
                        [&](auto f) { return nlohmann::json(s.*f); },
                    },
                    row.field);
}

Settings Settings::from_json(std::string_view text) {
  Settings s;
  const auto doc = parse_json_strict(text);
  // A parse failure or a non-object top level gives the defaults, never a partially read record.
  if (!doc || !doc->is_object()) return Settings{};
  for (const auto& [key, value] : doc->items()) {
    const SettingRow* row = find_setting(key);
    if (row == nullptr) continue;  // unknown keys are skipped whatever they hold
    // A known key with a wrong type or a misspelled style discards everything read so far, valid
    // earlier members included.
    if (!read_member(s, *row, value)) return Settings{};
  }
  // Because clamping comes after reading, out-of-range numbers and unknown language codes are
  // repaired, not rejected.
  s.clamp();
  return s;
}

std::string Settings::to_json() const {
  // Built by hand so the keys follow kRows order. Each key sits on its own line with two-space
  // indent, every row but the last gets a comma, and there is no trailing newline.
  std::string out = "{\n";
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const SettingRow& row = kRows[i];
    out += "  \"";
    out += row.key;
    out += "\": ";
    std::visit(Visit{
                   [&](bool Settings::*f) { out += (this->*f) ? "true" : "false"; },
                   [&](double Settings::*f) { out += format_json_number(this->*f); },
                   [&](std::string Settings::*f) { out += format_json_string(this->*f); },
                   [&](GarlandStyle Settings::*f) {
                     out += format_json_string(garland_style_name(this->*f));
                   },
               },
               row.field);
    if (i + 1 < kRows.size()) out += ',';
    out += '\n';
  }
  out += '}';
  return out;
}

void Settings::clamp() {
  // Built once from the field initialisers and used as the fallback values.
  static const Settings defaults;
  for (const SettingRow& row : kRows) {
    if (const auto* f = std::get_if<double Settings::*>(&row.field)) {
      double& v = this->**f;
      // NaN or infinity takes the default, and a finite value is pinned to [lo, hi]: wind 3.0
      // becomes 1.0, snowfall -0.2 becomes 0.0.
      v = std::isfinite(v) ? std::fmin(std::fmax(v, row.lo), row.hi) : defaults.**f;
    } else if (const auto* t = std::get_if<std::string Settings::*>(&row.field)) {
      // Only text rows with a names list are checked: language "xx" returns to "auto", while
      // lastTrack, which has no names, keeps any text. Bools and styles are not touched here.
      if (!row.names.empty() && !is_known(row, this->**t)) this->** t = defaults.**t;
    }
  }
}

bool Settings::set_by_key(std::string_view key, const nlohmann::json& value) {
  // Autostart lives in the system, not the record: the caller acts on it.
  if (key == "startWithWindows") return value.is_boolean();
  const SettingRow* row = find_setting(key);
  // Unknown keys and rows without panel (musicOn, lastTrack, lastPosition, panelInBrowser) are
  // refused. A rejected value leaves the record unchanged and skips the clamp.
  if (row == nullptr || !row->panel || !set_member(*this, *row, value)) return false;
  // A panel value out of range, such as musicVolume 1.5, is first stored and then clamped to 1.0
  // here.
  clamp();
  return true;
}

}  // namespace glim
