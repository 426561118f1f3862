// The panel page's wire format: the commands the page sends (one JSON object with a string
// "cmd") and the state document the program answers with. Parsing and building only; what
// the program does with a command lives in the App.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/documents.hpp"
#include "core/settings.hpp"

namespace glim {

enum class PanelCmd : uint8_t { Ready, Set, Action, Music, Open, Size, Close, Quit, UpdateInstall };

struct PanelCommand {
  PanelCmd cmd = PanelCmd::Ready;
  // "set": the key (empty when missing or not a string) and the value when it is a boolean,
  // a number or a string; anything else, an array or object above all, arrives as null and
  // so changes nothing. Nested values are never copied.
  std::string key;
  nlohmann::json value;
  std::string name;              // "action"
  std::string op;                // "music"
  std::string url;               // "open"
  std::optional<double> height;  // "size": the page's height in CSS pixels, when a number
};

// Nothing for a text that is not JSON, not an object, has no string "cmd" or an unknown one.
std::optional<PanelCommand> parse_panel_command(std::string_view text);

// What the state document tells about the music player.
struct PanelTrack {
  std::string title;
  std::string artist;
  std::optional<std::string> license;
  std::optional<std::string> licenseUrl;
  std::optional<std::string> sourceUrl;
  std::optional<std::string> attribution;
};
struct PanelMusic {
  bool available = false;
  bool playing = false;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::vector<PanelTrack> tracks;
};

enum class PanelUpdateState : uint8_t { Idle, Downloading, Installing, Error };
std::string_view panel_update_state_name(PanelUpdateState state);

struct PanelUpdate {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  bool critical = false;
  PanelUpdateState state = PanelUpdateState::Idle;
  double progress = 0.0;  // download fraction, read only while downloading
  std::optional<std::string> error;
  std::string current;  // the running version
  uint64_t build = 0;   // the running build number
  std::optional<uint64_t> buildNew;
};

struct PanelAppFacts {
  std::string version;
  std::string language = "en";        // the language the page speaks
  std::string systemLanguage = "en";  // what the "auto" language setting picks
  bool startWithWindows = false;
  bool saverActive = false;
  bool onBattery = false;
  bool energySaver = false;
  bool taskbarDrift = true;
};

struct PanelState {
  Settings settings;
  Stats stats;
  std::string today;  // local date "YYYY-MM-DD"; landedToday counts only when stats.day is today
  PanelMusic music;
  PanelUpdate update;
  PanelAppFacts app;
  bool showUpdate = false;
};

// The whole state document, {"type":"state",...}, compact, object keys in sorted order.
std::string build_state_json(const PanelState& state);

}  // namespace glim
