// The one object that owns the running program: the world and the live settings, the pacing
// flags, the desktop scan and the glue to the panel, tray, music and updater. Every outside
// happening reaches it as a queued event; the frame scheduler calls its tick. The overlays
// (overlay_set) and the stored files (persistence) are parts it owns and drives. All side
// effects go through ports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop_scan.hpp"
#include "app/diagnosis.hpp"
#include "app/events.hpp"
#include "app/music_player.hpp"
#include "app/os_helpers.hpp"
#include "app/overlay_set.hpp"
#include "app/pacing.hpp"
#include "app/panel_protocol.hpp"
#include "app/persistence.hpp"
#include "app/ports/app_store.hpp"
#include "app/ports/clock.hpp"
#include "app/ports/desktop.hpp"
#include "app/ports/diagnosis_source.hpp"
#include "app/ports/fade_timer.hpp"
#include "app/ports/media_engine.hpp"
#include "app/ports/overlay_host.hpp"
#include "app/ports/panel_host.hpp"
#include "app/ports/system.hpp"
#include "app/ports/tray.hpp"
#include "app/ports/user_registry.hpp"
#include "app/taskbars.hpp"
#include "app/tray.hpp"
#include "app/updater.hpp"
#include "core/documents.hpp"
#include "core/settings.hpp"
#include "core/world.hpp"
#include "render/scene.hpp"

namespace glim {

struct AppPorts {
  SystemPort* system = nullptr;
  Clock* clock = nullptr;
  Desktop* desktop = nullptr;
  OverlayHost* overlays = nullptr;
  AppStore* store = nullptr;
  MediaEngine* media = nullptr;               // none: the player never plays
  FadeTimer* fade_timer = nullptr;            // the music's 33 ms timer
  PanelHost* panel = nullptr;                 // none: no panel (tests, hosts without one)
  Tray* tray = nullptr;                       // none: no notification-area icon
  UserRegistry* registry = nullptr;           // none: no start with Windows, dark theme
  DiagnosisSource* diagnosis = nullptr;       // none: the report holds only the App's facts
  std::function<void(std::string_view)> log;  // one log line
  // Builds the updater at start-up (given the clock's now); hosts without updates leave it
  // empty.
  std::function<std::unique_ptr<Updater>(double now)> make_updater;
};

struct AppOptions {
  bool debug = false;       // diagnostic log lines
  bool demo = false;        // "--demo"
  bool stay_awake = false;  // "--stay-awake"
  // The per-user folders' name: where "--diagnose" finds the log and writes its report
  // (tests use their own).
  std::string folder_name = std::string(kAppFolderName);
  static AppOptions from_arguments(const std::vector<std::string>& args, bool debug);
};

// Frame statistics, kept only while debug logging is on.
struct FrameStats {
  uint32_t frames = 0;
  double sum_tick = 0.0;
  double max_tick = 0.0;
  double sum_sim = 0.0;
  double sum_draw = 0.0;
  double sum_flakes = 0.0;
  double sum_surfaces = 0.0;
  double last_stats_log = 0.0;
};

// The user counts as away after no input for longer than this, milliseconds.
inline constexpr uint32_t kIdleAfterMs = 240000;

// Housekeeping intervals and holds, seconds.
inline constexpr double kSetHold = 0.5;
inline constexpr double kActionHold = 1.0;
inline constexpr double kSystemChangeHold = 1.0;
inline constexpr double kWindowEventHold = 0.6;
inline constexpr double kMoveSizeHold = 0.8;
inline constexpr double kMinStep = 0.001;
inline constexpr double kMaxStep = 0.05;
inline constexpr double kTaskbarCheckInterval = 2.0;
inline constexpr double kTopmostInterval = 5.0;
inline constexpr double kFrameStatsInterval = 5.0;
inline constexpr double kDemoDelay = 2.0;
inline constexpr double kDemoAccumulation = 5.0;
inline constexpr double kBurstSeconds = 10.0;

class App final : public FrameClient {
 public:
  // Start-up: stored files, the world with its wall-clock seed and drifts, power state, the
  // window-event hooks, the graphics and overlays.
  App(AppPorts ports, AppOptions options);

  void handle_event(const Event& event);
  void handle_text(std::string_view text);
  void handle_panel_message(std::string_view text);
  void save_all();
  void shutdown();

  // The panel (app_panel.cpp).
  void open_panel();
  // Closes an open panel; the caller saves where that is due.
  void hide_panel();
  // Posts the state document to the panel's page; nothing unless a page is there.
  void push_state();
  // What the state document is built from.
  PanelState panel_state() const;
  void toggle_music();
  double panel_closed_at() const { return panel_closed_at_; }

  // The notification-area icon (app_tray.cpp): a click toggles the panel, the context menu
  // opens at the anchor (physical screen pixels) and its answer runs the chosen command.
  void on_tray_select(double now);
  void on_tray_menu(int32_t x, int32_t y);
  void on_tray_chosen(int64_t id);
  void run_tray_command(TrayCommand command);
  const std::optional<TrayIcon>& tray_icon() const { return tray_; }
  // The language of every text the user sees: the "language" setting, or with "auto" the
  // system's preferred language the table has (English when none).
  std::string language() const;
  bool quit_requested() const { return quit_requested_; }

  // "--diagnose" (app_diagnosis.cpp): what the App knows, then the host's part, then the log's
  // tail, written beside the log and opened unless `open` is false. The path written.
  void describe(DiagnosisReport& report) const;
  Result<std::filesystem::path> write_diagnosis(bool open);
  // When a window-event hook last delivered (the clock's time; none yet) and how many so far.
  std::optional<double> last_window_event() const { return last_window_event_; }

  // Pacing.
  Pace compute_pace();
  double frame_interval() override;
  void tick() override;
  double now() override { return ports_.clock->now(); }
  void log_heartbeat();
  bool saver_active() const;

  // Desktop.
  void rebuild_graphics();
  // IfNeeded skips a desktop scan that is not due yet and a taskbar layout that did not change.
  enum class Refresh { IfNeeded, Always };
  void scan_desktop(double now, Refresh refresh);
  void scan_taskbars(Refresh refresh);
  void check_fullscreen();

  // What hosts and tests look at.
  World& world() { return world_; }
  const World& world() const { return world_; }
  const Settings& settings() const { return settings_; }
  const Stats& stats() const { return persistence_.stats(); }
  const MusicPlayer& music() const { return music_; }
  bool fade_timer_running() const { return fade_timer_running_; }
  const std::vector<Overlay>& overlays() const { return overlays_.overlays(); }
  const std::vector<MonitorInfo>& monitors() const { return overlays_.monitors(); }
  const std::set<size_t>& fullscreen_set() const { return fullscreen_; }
  Pace pace() const { return pace_; }
  double full_until() const { return full_until_; }
  double scale() const { return overlays_.scale(); }
  bool user_idle() const { return user_idle_; }
  bool settings_dirty() const { return persistence_.settings_dirty(); }
  bool stats_dirty() const { return persistence_.stats_dirty(); }
  CursorShape cursor_state() const { return overlays_.cursor_state(); }
  GfxKind graphics_kind() const { return overlays_.graphics_kind(); }
  uint64_t ticks() const { return ticks_; }
  // None in hosts without updates.
  const Updater* updater() const { return updater_.get(); }

 private:
  void log(std::string_view line) const;
  // The clock's time when frame statistics are kept, else 0.
  double stopwatch() const;

  // The steps of a frame (tick).
  // Decides the pace, logging a change; false when no frame runs.
  bool advance_pace();
  // Settings, saver flag and desktop into the world; the demo's snowman when due.
  void prepare_world(double now);
  // The cursor in the world's units (the origin when it cannot be read).
  Vec2 pointer_in_world() const;
  // What every overlay's frame shares.
  SceneFrame scene_frame(double now) const;
  void frame_statistics(double tick_start, double sim, double draw, double flakes, double surfaces);

  // The events (handle_event).
  void on_pointer_down();
  void on_pointer_up();
  void on_display_changed();
  void on_session_lock(bool locked);
  void on_display_state(int64_t state);
  void on_power_source(bool on_battery);
  void on_saver_status(bool energy_saver);
  void on_suspend(bool suspending, double now);
  void on_fade_tick();
  void on_window_change(WindowChange change, double now);
  void on_move_size(bool moving, double now);
  void on_setting_change(double now);
  void on_session_ending();
  void on_taskbar_recreated();
  void on_panel_ready();
  void on_panel_dismissed();
  void on_panel_failed();
  // A window event of any kind arrived: for the diagnosis and the frame hold.
  void note_window_event(double now);
  // The next tick scans the desktop whatever the scan interval says.
  void rescan_soon();

  // The one-second timer and its steps.
  void on_second_timer();
  void update_idle(double now);
  // Debug: one scan that logs every window it reads.
  void dump_desktop(double now);
  // Taskbars, full-screen programs and topmost order, each at its own interval.
  void overlay_housekeeping(double now);

  void run_action(std::string_view name, double now);
  void mark_settings_dirty(double now) { persistence_.mark_settings_dirty(now); }
  // The world runs on a copy of the settings; every change of them goes through here.
  void settings_to_world() { world_.config = settings_; }
  void apply_effective_fullscreen();
  // The update workers have news.
  void on_worker_wake();
  void install_update(const std::filesystem::path& staged);
  // Music.
  // Fade timer 2 runs exactly while the music's level is on its way somewhere.
  void reconcile_fade_timer();
  void on_music_event(int64_t code);
  bool music_playing() const { return music_.playing; }
  bool playlist_has_tracks() const { return music_.track_count() > 0; }
  // The tray's "Next Track".
  void next_track();
  // The player remembers where it was and lets go of the Music folder before an install.
  void release_music();
  // The version of the update on offer, if any (app_tray.cpp).
  std::optional<std::string> available_update() const;
  // The tray shows whether an update is on offer, in the user's language, with the snowmen
  // built so far (app_tray.cpp).
  void refresh_tray_icon();
  TrayText tray_text() const;
  void handle_set(const PanelCommand& command, double now);

  AppPorts ports_;
  AppOptions options_;
  Settings settings_;
  Persistence persistence_;
  World world_;
  MusicPlayer music_;
  bool fade_timer_running_ = false;
  std::unique_ptr<Updater> updater_;

  // Pacing.
  double last_tick_ = 0.0;
  Pace pace_ = Pace::Off;
  double full_until_ = 0.0;
  bool screen_locked_ = false;
  bool display_off_ = false;
  bool user_idle_ = false;
  bool on_battery_ = false;
  bool energy_saver_ = false;
  bool window_moving_ = false;
  bool demo_done_ = false;
  FrameStats frame_stats_;
  double started_at_ = 0.0;
  std::optional<double> last_window_event_;
  uint64_t window_events_ = 0;
  uint64_t update_checks_seen_ = 0;
  double last_update_check_at_ = 0.0;
  uint64_t ticks_ = 0;

  // The parts.
  OverlaySet overlays_;
  double corner_radius_ = 0.0;
  uint32_t own_pid_ = 0;

  // Desktop scan and taskbars.
  double last_scan_ = 0.0;
  double last_alive_check_ = 0.0;
  bool dump_windows_ = false;
  std::vector<RawWindow> raw_windows_;
  std::vector<DockLayout> docks_;
  std::set<size_t> fullscreen_;

  // Housekeeping.
  double last_taskbar_check_ = 0.0;
  double last_topmost_ = 0.0;
  bool quit_requested_ = false;

  // Panel.
  bool open_at_update_ = false;  // opened from the tray's update item: the page shows the sheet
  double panel_closed_at_ = -10.0;

  // Tray: present when the host gives both the icon and the registry.
  std::optional<TrayIcon> tray_;
  // The system's preferred language among the table's, read at start.
  std::string system_language_;
};

}  // namespace glim
