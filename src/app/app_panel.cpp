// The App's side of the control panel: opening and closing it, the commands its page sends
// and the state document it is answered with.
#include <algorithm>

#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"

namespace glim {
namespace {

constexpr std::string_view kRunningVersion = kVersion;
constexpr uint64_t kRunningBuild = kBuildNumber;

// The updater's offer and progress as the page shows them.
void fill_panel_update(const Updater& updater, std::string_view language, PanelUpdate& out) {
  // The offer fields are filled only while the updater has a manifest; otherwise `out` keeps its
  // defaults and `available` stays false.
  if (const std::optional<Manifest>& offer = updater.available()) {
    out.available = true;
    out.version = offer->version;
    out.notes = offer->notes;
    out.critical = offer->critical;
    out.buildNew = offer->build;
  }
  const UpdateStatus& status = updater.status();
  switch (status.kind) {
    case UpdateStatus::Kind::Idle: out.state = PanelUpdateState::Idle; break;
    case UpdateStatus::Kind::Downloading: out.state = PanelUpdateState::Downloading; break;
    case UpdateStatus::Kind::Installing: out.state = PanelUpdateState::Installing; break;
    // Only the Error state carries text, and that text is translated into the user's language
    // before the page sees it.
    case UpdateStatus::Kind::Error:
      out.state = PanelUpdateState::Error;
      out.error = translate_english(language, status.error);
      break;
  }
  // Progress is copied whatever the state, so the page decides where to show it.
  out.progress = status.progress();
}

}  // namespace

// Without a panel port, or when opening fails, the update flag is cleared so a later open is not
// taken as an update open. An already open panel keeps the flag and is left alone. A failed open
// shows the translated runtime-missing prompt instead.
void App::open_panel() {
  PanelHost* panel = ports_.panel;
  if (panel == nullptr) {
    open_at_update_ = false;
    return;
  }
  if (panel->is_open()) return;
  if (!panel->open().ok()) {
    open_at_update_ = false;
    panel->show_runtime_missing(tr(language(), "prompt.runtime_missing"));
  }
}

void App::hide_panel() {
  // A page that never said "ready" never showed the update sheet; the next open is an
  // ordinary one.
  open_at_update_ = false;
  if (ports_.panel == nullptr) return;
  ports_.panel->close();
  // The close time is recorded only when a panel port exists; otherwise panel_closed_at_ keeps its
  // start value of -10.
  panel_closed_at_ = ports_.clock->now();
}

PanelState App::panel_state() const {
  PanelState s;
  s.settings = settings_;
  // Today's date is read first because the stats merge needs it to count the world's pending
  // counters on the right day.
  s.today = local_date(*ports_.system);
  // Counters the world has not handed over yet count already.
  s.stats = persistence_.stats_with_counts(world_, s.today);
  s.music.available = music_.track_count() > 0;
  s.music.playing = music_.playing;
  if (const Track* t = music_.current_track()) {
    s.music.title = t->title;
    s.music.artist = t->artist;
  }
  for (const Track& t : music_.playlist) {
    s.music.tracks.push_back(
        {t.title, t.artist, t.license, t.licenseUrl, t.sourceUrl, t.attribution});
  }
  s.update.current = std::string(kRunningVersion);
  s.update.build = kRunningBuild;
  if (updater_) fill_panel_update(*updater_, language(), s.update);
  s.app.version = std::string(kRunningVersion);
  s.app.language = language();
  s.app.systemLanguage = system_language_;
  // This is false when there is no registry port, as well as when autostart is off.
  s.app.startWithWindows = ports_.registry && ports_.registry->autostart_enabled();
  s.app.saverActive = saver_active();
  s.app.onBattery = on_battery_;
  s.app.energySaver = energy_saver_;
  // Taskbar drift counts as on when at least one dock layout has a taskbar.
  s.app.taskbarDrift = std::any_of(docks_.begin(), docks_.end(),
                                   [](const DockLayout& d) { return d.taskbar.has_value(); });
  s.showUpdate = open_at_update_;
  return s;
}

void App::push_state() {
  PanelHost* panel = ports_.panel;
  // Posting needs an open panel whose page has loaded; otherwise the state is simply not sent, and
  // the page gets a fresh one at its "ready".
  if (panel == nullptr || !panel->is_open() || !panel->has_page()) return;
  panel->post_json(build_state_json(panel_state()));
}

void App::handle_panel_message(std::string_view text) {
  // Text that does not parse as a command is dropped without any answer.
  const std::optional<PanelCommand> command = parse_panel_command(text);
  if (!command) return;
  const double now = ports_.clock->now();
  PanelHost* panel = ports_.panel;
  switch (command->cmd) {
    case PanelCmd::Ready:
      // The first document still carries showUpdate; the flag ends with it.
      push_state();
      open_at_update_ = false;
      // The panel is shown only after its first state has been posted, so the page never appears
      // empty.
      if (panel && panel->is_open()) panel->show();
      break;
    case PanelCmd::Set: handle_set(*command, now); break;
    case PanelCmd::Action: run_action(command->name, now); break;
    // Every music command reconciles the fade timer and answers with new state, even for an op it
    // does not know.
    case PanelCmd::Music:
      if (command->op == "toggle") {
        toggle_music();
      } else if (command->op == "next") {
        music_.next();
      } else if (command->op == "prev") {
        music_.previous();
      }
      reconcile_fade_timer();
      push_state();
      break;
    case PanelCmd::Open: open_url(*ports_.system, command->url); break;
    case PanelCmd::Size:
      if (panel && command->height) panel->set_page_height(*command->height);
      break;
    // Settings and stats are saved only when a panel was actually open to close.
    case PanelCmd::Close:
      if (panel && panel->is_open()) {
        hide_panel();
        save_all();
      }
      break;
    // Only the flag is set here; the host ends the program by reading quit_requested().
    case PanelCmd::Quit: quit_requested_ = true; break;
    case PanelCmd::UpdateInstall:
      if (updater_) updater_->start_install();
      // The page gets a state answer even in hosts without an updater.
      push_state();
      break;
  }
}

// "startWithWindows" goes to the registry, never into Settings, and a non-boolean value is
// ignored. For any other key, a rejected value changes nothing, but push_state still answers so
// the page snaps back to the real value.
void App::handle_set(const PanelCommand& command, double now) {
  if (command.key == "startWithWindows") {
    if (ports_.registry && command.value.is_boolean()) {
      ports_.registry->set_autostart(command.value.get<bool>() ? Autostart::On : Autostart::Off);
    }
  } else if (settings_.set_by_key(command.key, command.value)) {
    settings_to_world();
    // find_setting is only reached after set_by_key has accepted the key, so its result is not
    // checked.
    switch (find_setting(command.key)->effect) {
      case SettingEffect::None: break;
      case SettingEffect::MusicVolume: music_.set_volume(settings_.musicVolume); break;
      case SettingEffect::MusicOrder: music_.set_shuffle(settings_.shuffle); break;
      case SettingEffect::FullscreenRule: check_fullscreen(); break;
      case SettingEffect::Language: refresh_tray_icon(); break;
    }
    // Holds the full pace briefly so the change shows at once; for example, now 12.0 keeps full
    // pace until 12.5.
    full_until_ = now + kSetHold;
    mark_settings_dirty(now);
  }
  push_state();
}

}  // namespace glim
