// The notification-area icon's rules, free of any window system: which icon and tooltip it
// shows, which items its menu holds, and what a click on it does to the panel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glim {

// The taskbar's theme, as the system reports it; the number is the offset of the matching
// icon resource.
enum class TaskbarTheme : uint8_t { Dark = 0, Light = 1 };

// Icon resources of the executable: the application icon, then the tray designs.
inline constexpr int kAppIconResource = 1;
inline constexpr int kTrayIconResource = 2;        // + theme; no update
inline constexpr int kTrayUpdateIconResource = 4;  // + theme; an update is available

// The tooltip buffer of the notification icon, terminator included.
inline constexpr size_t kTooltipUnits = 128;

struct TrayLook {
  int icon_resource = kTrayIconResource;
  std::string tooltip;  // UTF-8, fits the tooltip buffer

  friend bool operator==(const TrayLook&, const TrayLook&) = default;
};

// What the tooltip says besides the name: in the user's language, with the snowmen built so
// far on a second line once there is one.
struct TrayText {
  std::string language = "en";
  uint64_t snowmen = 0;

  friend bool operator==(const TrayText&, const TrayText&) = default;
};

TrayLook tray_look(TaskbarTheme theme, bool update_available, const TrayText& text = {});

// Cuts `text` so that it and its terminator fit `units` UTF-16 units, never inside a
// surrogate pair.
std::string clip_utf16(std::string_view text, size_t units);

enum class TrayCommand : uint32_t {
  Open = 100,
  ToggleMusic = 101,
  NextTrack = 102,
  Quit = 103,
  InstallUpdate = 104,
};

struct TrayMenuItem {
  enum class Kind : uint8_t { Command, Separator };
  Kind kind = Kind::Command;
  uint32_t id = 0;  // a TrayCommand; 0 for separators
  std::string text;
  bool enabled = true;

  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct TrayMenuState {
  bool has_tracks = false;
  bool music_playing = false;
  std::optional<std::string> update_version;  // the available update, if any
  std::string language = "en";                // the texts' language
};

std::vector<TrayMenuItem> tray_menu(const TrayMenuState& state);

// "100:Open glimmet… | - | 103:Quit glimmet": the menu in one diagnostic line.
std::string describe_menu(const std::vector<TrayMenuItem>& items);

// The command a menu id stands for; none for anything the menu does not hold.
std::optional<TrayCommand> tray_command(uint32_t id);

// The click that deactivates the panel arrives as a tray select right after the panel
// hid itself; within this many seconds such a select must not open it again.
inline constexpr double kPanelReopenDelay = 0.35;

enum class PanelShown : uint8_t { No, Yes };
enum class SelectAction : uint8_t { HidePanel, OpenPanel, Nothing };

SelectAction tray_select_action(PanelShown shown, double now, double panel_hidden_at);

}  // namespace glim
