#include "app/tray_menu.hpp"

#include "app/strings.hpp"

namespace glim {
namespace {

constexpr std::string_view kTooltip = "glimmet";

TrayMenuItem command(TrayCommand id, std::string text) {
  return TrayMenuItem{TrayMenuItem::Kind::Command, static_cast<uint32_t>(id), std::move(text),
                      true};
}

TrayMenuItem separator() { return TrayMenuItem{TrayMenuItem::Kind::Separator, 0, {}, false}; }

// Length in bytes of the UTF-8 sequence that starts with `lead`; 1 for a stray byte, which
// the wide conversion turns into one replacement unit.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

TrayLook tray_look(TaskbarTheme theme, bool update_available, const TrayText& text) {
  TrayLook look;
  look.icon_resource =
      (update_available ? kTrayUpdateIconResource : kTrayIconResource) + static_cast<int>(theme);
  std::string tooltip =
      update_available ? tr(text.language, "tray.tooltip_update") : std::string(kTooltip);
  if (text.snowmen > 0) {
    tooltip += '\n';
    tooltip += tr_count(text.language, "tray.tooltip_snowmen", text.snowmen);
  }
  look.tooltip = clip_utf16(tooltip, kTooltipUnits);
  return look;
}

std::string clip_utf16(std::string_view text, size_t units) {
  if (units == 0) return {};
  const size_t budget = units - 1;  // the terminator
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len =
        std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    const size_t need = len == 4 ? 2 : 1;  // a supplementary character is a surrogate pair
    if (used + need > budget) break;
    used += need;
    i += len;
  }
  return std::string(text.substr(0, i));
}

std::vector<TrayMenuItem> tray_menu(const TrayMenuState& state) {
  std::vector<TrayMenuItem> items;
  const std::string_view lang = state.language;
  items.push_back(command(TrayCommand::Open, tr(lang, "tray.open")));
  if (state.update_version) {
    items.push_back(command(TrayCommand::InstallUpdate,
                            tr(lang, "tray.install_update", {{"version", *state.update_version}})));
  }
  items.push_back(separator());
  if (state.has_tracks) {
    items.push_back(command(TrayCommand::ToggleMusic,
                            tr(lang, state.music_playing ? "tray.pause_music" : "tray.play_music")));
    items.push_back(command(TrayCommand::NextTrack, tr(lang, "tray.next_track")));
    items.push_back(separator());
  }
  items.push_back(command(TrayCommand::Quit, tr(lang, "tray.quit")));
  return items;
}

std::string describe_menu(const std::vector<TrayMenuItem>& items) {
  std::string out;
  for (const TrayMenuItem& i : items) {
    if (!out.empty()) out += " | ";
    if (i.kind == TrayMenuItem::Kind::Separator) {
      out += "-";
    } else {
      out += std::to_string(i.id) + ":" + i.text + (i.enabled ? "" : " (disabled)");
    }
  }
  return out;
}

std::optional<TrayCommand> tray_command(uint32_t id) {
  switch (id) {
    case 100: return TrayCommand::Open;
    case 101: return TrayCommand::ToggleMusic;
    case 102: return TrayCommand::NextTrack;
    case 103: return TrayCommand::Quit;
    case 104: return TrayCommand::InstallUpdate;
    default: return std::nullopt;
  }
}

SelectAction tray_select_action(PanelShown shown, double now, double panel_hidden_at) {
  if (shown == PanelShown::Yes) return SelectAction::HidePanel;
  return now - panel_hidden_at > kPanelReopenDelay ? SelectAction::OpenPanel
                                                   : SelectAction::Nothing;
}

}  // namespace glim
