#include "core/settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_strict.hpp"

namespace glim {
namespace {

constexpr std::array<std::string_view, 4> kStyleNames = {"classic", "warm", "icy", "candy"};

// One row per field: how to read, write and clamp it. Keeping the table in declaration
// order makes it the single source of the document's member order.
struct NumberField {
  double Settings::*field;
  double lo, hi, fallback;
};

constexpr std::array<NumberField, 6> kRangedNumbers = {{
    {&Settings::snowfall, 0.0, 1.0, 0.45},
    {&Settings::flakeSize, 0.5, 1.6, 1.0},
    {&Settings::wind, -1.0, 1.0, 0.0},
    {&Settings::driftDepth, 0.4, 1.6, 1.0},
    {&Settings::twinkle, 0.2, 2.5, 1.0},
    {&Settings::musicVolume, 0.0, 1.0, 0.6},
}};

enum class Kind { Bool, Number, Style, Text, Language };

struct Member {
  std::string_view key;
  Kind kind;
  bool Settings::*flag = nullptr;
  double Settings::*number = nullptr;
};

const std::array<Member, 21> kMembers = {{
    {"snowing", Kind::Bool, &Settings::snowing},
    {"snowfall", Kind::Number, nullptr, &Settings::snowfall},
    {"flakeSize", Kind::Number, nullptr, &Settings::flakeSize},
    {"wind", Kind::Number, nullptr, &Settings::wind},
    {"driftDepth", Kind::Number, nullptr, &Settings::driftDepth},
    {"windowSnow", Kind::Bool, &Settings::windowSnow},
    {"garlands", Kind::Bool, &Settings::garlands},
    {"garlandStyle", Kind::Style},
    {"twinkle", Kind::Number, nullptr, &Settings::twinkle},
    {"dockSnow", Kind::Bool, &Settings::dockSnow},
    {"plow", Kind::Bool, &Settings::plow},
    {"snowballs", Kind::Bool, &Settings::snowballs},
    {"batterySaver", Kind::Bool, &Settings::batterySaver},
    {"snowOverFullscreen", Kind::Bool, &Settings::snowOverFullscreen},
    {"musicOn", Kind::Bool, &Settings::musicOn},
    {"musicVolume", Kind::Number, nullptr, &Settings::musicVolume},
    {"shuffle", Kind::Bool, &Settings::shuffle},
    {"lastTrack", Kind::Text},
    {"lastPosition", Kind::Number, nullptr, &Settings::lastPosition},
    {"panelInBrowser", Kind::Bool, &Settings::panelInBrowser},
    {"language", Kind::Language},
}};

const Member* find_member(std::string_view key) {
  for (const Member& m : kMembers)
    if (m.key == key) return &m;
  return nullptr;
}

// Reads one member strictly; false rejects the whole document.
template <typename J>
bool read_member(Settings& s, const Member& m, const J& v) {
  switch (m.kind) {
    case Kind::Bool:
      if (!v.is_boolean()) return false;
      s.*m.flag = v.template get<bool>();
      return true;
    case Kind::Number:
      if (!v.is_number()) return false;
      s.*m.number = v.template get<double>();
      return true;
    case Kind::Text:
      if (!v.is_string()) return false;
      s.lastTrack = v.template get<std::string>();
      return true;
    case Kind::Language:
      if (!v.is_string()) return false;
      s.language = v.template get<std::string>();
      return true;
    case Kind::Style:
      if (!v.is_string()) return false;
      for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
        if (v.template get_ref<const std::string&>() == kStyleNames[i]) {
          s.garlandStyle = static_cast<GarlandStyle>(i);
          return true;
        }
      }
      return false;
  }
  return false;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<GarlandStyle> parse_garland_style(std::string_view text) {
  for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
    const std::string_view name = kStyleNames[i];
    if (text.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = ascii_lower(text[k]) == name[k];
    if (same) return static_cast<GarlandStyle>(i);
  }
  return std::nullopt;
}

std::string_view garland_style_name(GarlandStyle style) {
  const auto i = static_cast<std::size_t>(style);
  return i < kStyleNames.size() ? kStyleNames[i] : kStyleNames[0];
}

Settings Settings::from_json(std::string_view text) {
  Settings s;
  const auto doc = parse_json_strict(text);
  if (!doc || !doc->is_object()) return Settings{};
  for (const auto& [key, value] : doc->items()) {
    const Member* m = find_member(key);
    if (m == nullptr) continue;  // unknown keys are skipped whatever they hold
    if (!read_member(s, *m, value)) return Settings{};
  }
  s.clamp();
  return s;
}

std::string Settings::to_json() const {
  std::string out = "{\n";
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    const Member& m = kMembers[i];
    out += "  \"";
    out += m.key;
    out += "\": ";
    switch (m.kind) {
      case Kind::Bool: out += (this->*m.flag) ? "true" : "false"; break;
      case Kind::Number: out += format_json_number(this->*m.number); break;
      case Kind::Text: out += format_json_string(lastTrack); break;
      case Kind::Language: out += format_json_string(language); break;
      case Kind::Style:
        out += '"';
        out += garland_style_name(garlandStyle);
        out += '"';
        break;
    }
    if (i + 1 < kMembers.size()) out += ',';
    out += '\n';
  }
  out += '}';
  return out;
}

void Settings::clamp() {
  for (const NumberField& f : kRangedNumbers) {
    double& v = this->*f.field;
    if (!std::isfinite(v))
      v = f.fallback;
    else
      v = std::fmin(std::fmax(v, f.lo), f.hi);
  }
  if (!std::isfinite(lastPosition) || lastPosition < 0.0) lastPosition = 0.0;
  if (std::find(std::begin(kLanguageCodes), std::end(kLanguageCodes), language) ==
      std::end(kLanguageCodes)) {
    language = "auto";
  }
}

bool Settings::set_by_key(std::string_view key, const nlohmann::json& value) {
  if (key == "startWithWindows") return value.is_boolean();
  if (key == "garlandStyle") {
    if (value.is_string()) {
      if (auto style = parse_garland_style(value.get_ref<const std::string&>())) {
        garlandStyle = *style;
        garlands = true;
      }
    }
    clamp();
    return true;
  }
  const Member* m = find_member(key);
  // musicOn, lastTrack and lastPosition belong to the music player, not the panel, and
  // panelInBrowser to whoever decides how the panel opens.
  if (m == nullptr || key == "musicOn" || key == "lastPosition" || key == "panelInBrowser" ||
      m->kind == Kind::Text)
    return false;
  if (m->kind == Kind::Language) {
    if (!value.is_string()) return false;
    language = value.get<std::string>();
  } else if (m->kind == Kind::Bool) {
    if (!value.is_boolean()) return false;
    this->*m->flag = value.get<bool>();
  } else {
    if (!value.is_number()) return false;
    this->*m->number = value.get<double>();
  }
  clamp();
  return true;
}

}  // namespace glim
