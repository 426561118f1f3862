#include "app/panel_protocol.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_strict.hpp"

namespace glim {
namespace {

using Json = nlohmann::json;  // std::map objects: keys come out sorted

struct CmdName {
  std::string_view text;
  PanelCmd cmd;
};
constexpr CmdName kCommands[] = {
    {"ready", PanelCmd::Ready},
    {"set", PanelCmd::Set},
    {"action", PanelCmd::Action},
    {"music", PanelCmd::Music},
    {"open", PanelCmd::Open},
    {"size", PanelCmd::Size},
    {"close", PanelCmd::Close},
    {"quit", PanelCmd::Quit},
    {"update_install", PanelCmd::UpdateInstall},
};

std::string string_member(const nlohmann::ordered_json& doc, const char* name) {
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only scalars are copied: no setting takes an array or object, and converting a deeply
// nested one would recurse once per level.
Json scalar_value(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::boolean: return Json(v.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return Json(v.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: return Json(v.get<uint64_t>());
    case nlohmann::ordered_json::value_t::number_float: return Json(v.get<double>());
    case nlohmann::ordered_json::value_t::string: return Json(v.get<std::string>());
    default: return Json();
  }
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<PanelCommand> parse_panel_command(std::string_view text) {
  const auto doc = parse_json_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto cmd_it = doc->find("cmd");
  if (cmd_it == doc->end() || !cmd_it->is_string()) return std::nullopt;
  const std::string& name = cmd_it->get_ref<const std::string&>();
  const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CmdName& c) { return c.text == name; });
  if (known == std::end(kCommands)) return std::nullopt;

  PanelCommand c;
  c.cmd = known->cmd;
  switch (c.cmd) {
    case PanelCmd::Set: {
      c.key = string_member(*doc, "key");
      const auto value_it = doc->find("value");
      if (value_it != doc->end()) c.value = scalar_value(*value_it);
      break;
    }
    case PanelCmd::Action: c.name = string_member(*doc, "name"); break;
    case PanelCmd::Music: c.op = string_member(*doc, "op"); break;
    case PanelCmd::Open: c.url = string_member(*doc, "url"); break;
    case PanelCmd::Size: {
      const auto h = doc->find("h");
      if (h != doc->end() && h->is_number()) c.height = h->get<double>();
      break;
    }
    default: break;
  }
  return c;
}

std::string_view panel_update_state_name(PanelUpdateState state) {
  switch (state) {
    case PanelUpdateState::Idle: return "idle";
    case PanelUpdateState::Downloading: return "downloading";
    case PanelUpdateState::Installing: return "installing";
    case PanelUpdateState::Error: return "error";
  }
  return "idle";
}

std::string build_state_json(const PanelState& s) {
  Json settings = Json::object();
  for (const SettingRow& row : setting_rows()) {
    if (row.panel) settings[std::string(row.key)] = setting_value(s.settings, row);
  }
  // Numbers that are not finite cannot be written as JSON; the record is clamped, but a
  // stray one must still not break the document.
  for (auto& [key, value] : settings.items()) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) value = 0.0;
  }

  const Json stats = {
      {"landedToday", s.stats.day == s.today ? s.stats.landedToday : uint64_t{0}},
      {"snowmen", s.stats.snowmen},
      {"plowTrips", s.stats.plowTrips},
  };

  Json tracks = Json::array();
  for (const PanelTrack& t : s.music.tracks) {
    tracks.push_back({
        {"title", t.title},
        {"artist", t.artist},
        {"license", optional_text(t.license)},
        {"licenseUrl", optional_text(t.licenseUrl)},
        {"sourceUrl", optional_text(t.sourceUrl)},
        {"attribution", optional_text(t.attribution)},
    });
  }
  const Json music = {
      {"available", s.music.available},        {"playing", s.music.playing},
      {"title", optional_text(s.music.title)}, {"artist", optional_text(s.music.artist)},
      {"tracks", std::move(tracks)},
  };

  const PanelUpdate& u = s.update;
  double progress = 0.0;
  if (u.state == PanelUpdateState::Installing) progress = 1.0;
  if (u.state == PanelUpdateState::Downloading && std::isfinite(u.progress)) {
    progress = std::clamp(u.progress, 0.0, 1.0);
  }
  const Json update = {
      {"available", u.available},
      {"version", optional_text(u.version)},
      {"notes", optional_text(u.notes)},
      {"critical", u.critical},
      {"state", std::string(panel_update_state_name(u.state))},
      {"progress", progress},
      {"error", u.state == PanelUpdateState::Error ? optional_text(u.error) : Json(nullptr)},
      {"current", u.current},
      {"build", u.build},
      {"buildNew", u.buildNew ? Json(*u.buildNew) : Json(nullptr)},
  };

  const Json app = {
      {"version", s.app.version},         {"startWithWindows", s.app.startWithWindows},
      {"saverActive", s.app.saverActive}, {"onBattery", s.app.onBattery},
      {"energySaver", s.app.energySaver}, {"taskbarDrift", s.app.taskbarDrift},
      {"language", s.app.language},       {"systemLanguage", s.app.systemLanguage},
  };

  const Json doc = {
      {"type", "state"},  {"settings", std::move(settings)}, {"stats", stats}, {"music", music},
      {"update", update}, {"showUpdate", s.showUpdate},      {"app", app},
  };
  // Track texts come from a file beside the program: invalid UTF-8 is replaced, not thrown.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace glim
