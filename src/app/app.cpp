#include "app/app.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "app/fullscreen.hpp"
#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"

namespace glim {
namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Whole seconds of the monotonic clock, for the "every N seconds" steps of the timer.
int64_t whole_seconds(double now) { return static_cast<int64_t>(std::floor(now)); }

}  // namespace

AppOptions AppOptions::from_arguments(const std::vector<std::string>& args, bool debug) {
  AppOptions o;
  o.debug = debug;
  for (const std::string& a : args) {
    if (a == "--demo") o.demo = true;
    if (a == "--stay-awake") o.stay_awake = true;
  }
  return o;
}

App::App(AppPorts ports, AppOptions options)
    : ports_(std::move(ports)),
      options_(options),
      settings_(ports_.store->load_settings()),
      persistence_(*ports_.store, *ports_.system, *ports_.clock),
      world_(settings_, world_seed(static_cast<int64_t>(
                            unix_seconds_from_file_time(ports_.system->system_file_time())))),
      music_(ports_.media, [this](std::string_view line) { log(line); }),
      overlays_(*ports_.overlays, [this](std::string_view line) { log(line); }) {
  world_.pending_drifts = ports_.store->load_drifts();
  music_.load(*ports_.system, settings_.shuffle, settings_.lastTrack, settings_.musicVolume);
  corner_radius_ = ports_.desktop->window_corner_radius();
  own_pid_ = ports_.desktop->own_process_id();
  const double now = ports_.clock->now();
  last_tick_ = now;
  started_at_ = now;
  frame_stats_.last_stats_log = now;
  if (const auto power = ports_.desktop->power_status()) {
    on_battery_ = power->on_battery;
    energy_saver_ = power->energy_saver;
  }
  if (ports_.make_updater) updater_ = ports_.make_updater(now);
  system_language_ = match_language(ports_.system->preferred_languages());
  if (ports_.tray && ports_.registry) {
    std::function<void(std::string_view)> tray_log;
    if (options_.debug) tray_log = [this](std::string_view line) { log(line); };
    tray_.emplace(*ports_.tray, *ports_.registry, std::move(tray_log));
    tray_->text_check(tray_text());
    tray_->refresh(available_update().has_value());
  }
  ports_.desktop->hook_window_events(Tracking::On);
  rebuild_graphics();
  if (settings_.musicOn) {
    music_.play(music_.saved_position(settings_));
    reconcile_fade_timer();
  }
}

void App::log(std::string_view line) const {
  if (ports_.log) ports_.log(line);
}

double App::stopwatch() const { return options_.debug ? ports_.clock->now() : 0.0; }

bool App::saver_active() const { return on_battery_ || settings_.batterySaver || energy_saver_; }

// --- Pacing -------------------------------------------------------------------------------

Pace App::compute_pace() {
  PaceInputs in;
  in.screen_locked = screen_locked_;
  in.display_off = display_off_;
  in.user_idle = user_idle_;
  // Hidden overlays (a full-screen program on every monitor) show nothing: no work then.
  in.overlay_shown = overlays_.any_shown();
  in.has_graphics = overlays_.has_graphics();
  in.world_quiescent = world_.is_quiescent();
  in.window_moving = window_moving_;
  in.now = ports_.clock->now();
  in.full_until = full_until_;
  in.has_balls = !world_.balls.empty();
  in.snowballs_setting = settings_.snowballs;
  return glim::compute_pace(in);
}

double App::frame_interval() { return glim::frame_interval(compute_pace(), saver_active()); }

void App::tick() {
  const double now = ports_.clock->now();
  const double dt_raw = now - last_tick_;
  last_tick_ = now;
  if (!advance_pace()) return;
  ++ticks_;
  const double tick_start = stopwatch();

  prepare_world(now);
  const Vec2 pointer = pointer_in_world();
  // A clock that answers NaN must not stop the world's clock for good: min and max keep NaN.
  const double dt =
      std::isnan(dt_raw) ? kMinStep : std::max(std::min(std::max(dt_raw, 0.0), kMaxStep), kMinStep);
  const double sim_start = stopwatch();
  world_.step(dt, pointer.x, pointer.y, now);
  const double sim_end = stopwatch();

  const OverlayDraw drawn = overlays_.draw(scene_frame(now));
  if (drawn.device_lost) {
    rebuild_graphics();
    return;
  }
  const double draw_end = stopwatch();

  world_.clear_changed();
  overlays_.follow_pointer(world_, ports_.desktop->cursor());
  persistence_.fold_if_due(world_, now);
  if (options_.debug) {
    frame_statistics(tick_start, sim_end - sim_start, draw_end - sim_end, drawn.flake_seconds,
                     drawn.surface_seconds);
  }
}

bool App::advance_pace() {
  const Pace pace = compute_pace();
  if (pace != pace_ && options_.debug) {
    log(fmt::format("pace {} -> {}", pace_name(pace_), pace_name(pace)));
  }
  pace_ = pace;
  return pace != Pace::Off;
}

void App::prepare_world(double now) {
  settings_to_world();
  world_.saver = saver_active();
  scan_desktop(now, Refresh::IfNeeded);
  if (options_.demo && !demo_done_ && world_.clock > kDemoDelay) {
    demo_done_ = true;
    world_.accumulation = kDemoAccumulation;
    world_.build_snowman();
  }
}

Vec2 App::pointer_in_world() const {
  const CursorPos cursor = ports_.desktop->cursor().value_or(CursorPos{});
  return {cursor.x / overlays_.scale(), cursor.y / overlays_.scale()};
}

SceneFrame App::scene_frame(double now) const {
  SceneFrame frame;
  frame.world = &world_;
  frame.settings = &settings_;
  frame.now = now;
  frame.saver = saver_active();
  frame.window_corner_radius = corner_radius_;
  if (options_.debug) frame.stopwatch = [clock = ports_.clock] { return clock->now(); };
  return frame;
}

void App::frame_statistics(double tick_start, double sim, double draw, double flakes,
                           double surfaces) {
  FrameStats& s = frame_stats_;
  const double end = ports_.clock->now();
  const double tick = end - tick_start;
  s.sum_tick += tick;
  s.max_tick = std::max(s.max_tick, tick);
  s.sum_sim += sim;
  s.sum_draw += draw;
  s.sum_flakes += flakes;
  s.sum_surfaces += surfaces;
  ++s.frames;
  if (end - s.last_stats_log <= kFrameStatsInterval) return;
  const double per = 1000.0 / std::max(s.frames, 1u);
  const size_t flake_count = static_cast<size_t>(
      std::count_if(world_.particles.begin(), world_.particles.end(),
                    [](const Particle& p) { return p.kind == ParticleKind::Flake; }));
  log(fmt::format(
      "frames {:.1f}/s tick avg {:.2f} ms (sim {:.2f} draw {:.2f} flakes {:.2f} surf {:.2f}) max "
      "{:.2f} ms flakes {} caps {} pace {} saver {}",
      s.frames / (end - s.last_stats_log), s.sum_tick * per, s.sum_sim * per, s.sum_draw * per,
      s.sum_flakes * per, s.sum_surfaces * per, s.max_tick * 1000.0, flake_count,
      world_.caps.size(), pace_name(pace_), bool_text(saver_active())));
  s = FrameStats{};
  s.last_stats_log = end;
}

void App::log_heartbeat() {
  if (!options_.debug) return;
  std::vector<std::string> shown;
  for (const Overlay& o : overlays_.overlays()) shown.emplace_back(bool_text(o.shown));
  log(fmt::format(
      "hk: locked {} display_off {} idle {} overlays {} gfx {} pace {} world_idle {} shown [{}]",
      bool_text(screen_locked_), bool_text(display_off_), bool_text(user_idle_),
      overlays_.overlays().size(), bool_text(overlays_.has_graphics()), pace_name(compute_pace()),
      bool_text(world_.is_quiescent()), fmt::join(shown, ", ")));
}

// --- Graphics and the desktop -----------------------------------------------------------

void App::rebuild_graphics() {
  if (!overlays_.rebuild(ports_.desktop->monitors())) return;
  world_.set_regions(overlays_.regions());
  if (overlays_.take_scale_change()) {
    // The caps are rebuilt by the next scan in the new units.
    std::vector<uint64_t> handles;
    for (const auto& [handle, cap] : world_.caps) handles.push_back(handle);
    for (uint64_t h : handles) world_.remove_cap(h, Drop::No);
  }
  scan_taskbars(Refresh::Always);
  check_fullscreen();
  rescan_soon();
  full_until_ = ports_.clock->now() + kSystemChangeHold;
  overlays_.commit();
}

void App::rescan_soon() { last_scan_ = -std::numeric_limits<double>::infinity(); }

void App::scan_desktop(double now, Refresh refresh) {
  if (refresh == Refresh::IfNeeded &&
      now - last_scan_ < scan_interval(window_moving_, now, full_until_))
    return;
  last_scan_ = now;
  ports_.desktop->enumerate_windows(raw_windows_);
  DesktopScan scan;
  scan.samples.reserve(raw_windows_.size());
  for (const RawWindow& raw : raw_windows_) {
    const std::optional<DeskWindow> w = filter_window(raw, own_pid_);
    if (!w) continue;
    if (dump_windows_) log(format_window_line(*w));
    if (auto sample = build_sample(*w, overlays_.scale(), corner_radius_, overlays_.monitors())) {
      scan.samples.push_back(*sample);
    }
  }
  if (!world_.watch.empty() && now - last_alive_check_ > 1.0) {
    last_alive_check_ = now;
    scan.watched = world_.watch;
    std::set<uint64_t> alive;
    for (uint64_t h : scan.watched) {
      if (ports_.desktop->window_shows(h)) alive.insert(h);
    }
    scan.alive = std::move(alive);
  }
  scan.now = ports_.clock->now();
  world_.sync_windows(scan);
}

void App::scan_taskbars(Refresh refresh) {
  const std::vector<Taskbar> taskbars = ports_.desktop->taskbars();
  std::vector<DockLayout> layout = layout_docks(taskbars, ports_.desktop->taskbar_autohide(),
                                                overlays_.monitors(), overlays_.scale());
  if (refresh == Refresh::IfNeeded && layout == docks_) return;
  const std::vector<DockSpec> specs = dock_specs(layout);
  world_.set_docks(specs);
  docks_ = std::move(layout);
  apply_effective_fullscreen();
}

void App::apply_effective_fullscreen() {
  std::set<size_t> effective;
  if (!settings_.snowOverFullscreen) effective = fullscreen_;
  for (size_t i = 0; i < world_.docks.size(); ++i) world_.docks[i].hidden = effective.count(i) > 0;
  world_.fullscreen_regions = effective;
}

void App::check_fullscreen() {
  std::set<size_t> now_set = fullscreen_monitors(ports_.desktop->foreground(), overlays_.monitors());
  if (now_set != fullscreen_) {
    fullscreen_ = std::move(now_set);
    if (options_.debug) log("fullscreen monitors: " + format_monitor_set(fullscreen_));
  }
  apply_effective_fullscreen();
  // An overlay hides where a full-screen program hides its dock.
  overlays_.show(screen_locked_ || display_off_, world_.fullscreen_regions);
}

// --- Events -------------------------------------------------------------------------------

void App::handle_event(const Event& e) {
  const double now = ports_.clock->now();
  switch (e.kind) {
    case EventKind::PointerDown: on_pointer_down(); break;
    case EventKind::PointerUp: on_pointer_up(); break;
    case EventKind::DisplayChanged: on_display_changed(); break;
    case EventKind::SecondTimer: on_second_timer(); break;
    case EventKind::SessionLock: on_session_lock(e.value != 0); break;
    case EventKind::DisplayState: on_display_state(e.value); break;
    case EventKind::PowerSource: on_power_source(e.value != 0); break;
    case EventKind::SaverStatus: on_saver_status(e.value != 0); break;
    case EventKind::Suspend: on_suspend(e.value != 0, now); break;
    case EventKind::FadeTimer: on_fade_tick(); break;
    case EventKind::MusicEvent: on_music_event(e.value); break;
    case EventKind::WindowEvent: on_window_change(static_cast<WindowChange>(e.value), now); break;
    case EventKind::MoveSize: on_move_size(e.value != 0, now); break;
    case EventKind::SecondInstance: handle_text(e.text); break;
    case EventKind::WebMessage: handle_panel_message(e.text); break;
    case EventKind::SettingChange: on_setting_change(now); break;
    case EventKind::CloseRequested: quit_requested_ = true; break;
    case EventKind::WorkerWake: on_worker_wake(); break;
    case EventKind::SessionEnding: on_session_ending(); break;
    case EventKind::TraySelect: on_tray_select(now); break;
    case EventKind::TrayMenu: on_tray_menu(e.x, e.y); break;
    case EventKind::TrayChosen:
      on_tray_chosen(e.value);
      reconcile_fade_timer();
      break;
    case EventKind::TaskbarRecreated: on_taskbar_recreated(); break;
    case EventKind::PanelReady: on_panel_ready(); break;
    case EventKind::PanelDismissed: on_panel_dismissed(); break;
    case EventKind::PanelFailed: on_panel_failed(); break;
  }
}

void App::on_pointer_down() {
  if (world_.grab_at(world_.pointer.x, world_.pointer.y)) overlays_.pointer_grabbed();
}

void App::on_pointer_up() {
  world_.release();
  overlays_.pointer_released();
}

void App::on_display_changed() {
  rebuild_graphics();
  if (ports_.panel && ports_.panel->is_open()) ports_.panel->place();
}

void App::on_session_lock(bool locked) {
  screen_locked_ = locked;
  check_fullscreen();
}

void App::on_display_state(int64_t state) {
  if (options_.debug) log(fmt::format("display state {}", state));
  display_off_ = state == 0 && !options_.stay_awake;
  check_fullscreen();
}

void App::on_power_source(bool on_battery) {
  on_battery_ = on_battery;
  push_state();
}

void App::on_saver_status(bool energy_saver) {
  energy_saver_ = energy_saver;
  push_state();
}

void App::on_suspend(bool suspending, double now) {
  if (suspending) {
    // The place is taken while the music still counts as playing; after the suspend fade
    // starts, save_all would no longer remember it.
    if (music_.playing) music_.remember_position(settings_);
    music_.suspend();
    save_all();
  } else {
    music_.resume();
    last_tick_ = now;
    if (updater_) updater_->after_resume(now);
  }
  reconcile_fade_timer();
}

void App::on_fade_tick() {
  music_.fade_tick();
  reconcile_fade_timer();
}

void App::note_window_event(double now) {
  last_window_event_ = now;
  ++window_events_;
}

void App::on_window_change(WindowChange change, double now) {
  note_window_event(now);
  full_until_ = std::max(full_until_, now + kWindowEventHold);
  if (change == WindowChange::Foreground) {
    check_fullscreen();
    rescan_soon();
  } else if (change != WindowChange::Location) {
    rescan_soon();
  }
}

void App::on_move_size(bool moving, double now) {
  note_window_event(now);
  if (moving != window_moving_) {
    ports_.desktop->track_window_locations(moving ? Tracking::On : Tracking::Off);
  }
  window_moving_ = moving;
  full_until_ = now + kMoveSizeHold;
  rescan_soon();
}

void App::on_setting_change(double now) {
  if (tray_) tray_->theme_check();
  full_until_ = now + kSystemChangeHold;
}

void App::on_session_ending() {
  // Windows may end the process once the message that brought this returns.
  log("session ending: saving");
  save_all();
  quit_requested_ = true;
}

void App::on_taskbar_recreated() {
  if (tray_) tray_->refresh(available_update().has_value());
}

void App::on_panel_ready() {
  if (ports_.panel) ports_.panel->attach_controller(options_.debug);
}

void App::on_panel_dismissed() {
  if (ports_.panel && ports_.panel->is_open()) {
    hide_panel();
    save_all();
  }
}

void App::on_panel_failed() {
  if (ports_.panel) {
    hide_panel();
    ports_.panel->show_runtime_missing(tr(language(), "prompt.runtime_missing"));
  }
}

void App::handle_text(std::string_view text) {
  // Any process of the session can send this text.
  log(fmt::format("args: {}", loggable_text(text)));
  if (text.empty() || text == "--open") open_panel();
  if (text.starts_with("--diagnose")) {
    // The second start that asked may also carry "--no-open" (tests, scripts).
    const Result<std::filesystem::path> written =
        write_diagnosis(text.find("--no-open") == std::string_view::npos);
    if (!written) log("diagnosis: " + written.error().text);
  }
}

void App::on_worker_wake() {
  if (!updater_) return;
  const bool changed = updater_->poll();
  if (updater_->checks_done() != update_checks_seen_) {
    update_checks_seen_ = updater_->checks_done();
    last_update_check_at_ = ports_.clock->now();
  }
  if (!changed) return;
  refresh_tray_icon();
  if (const std::optional<std::filesystem::path> staged = updater_->take_staged()) {
    install_update(*staged);
  }
  push_state();
}

void App::install_update(const std::filesystem::path& staged) {
  // Nothing may hold a file of the Music folder, and nothing unsaved may be lost, when the
  // program is replaced.
  release_music();
  save_all();
  if (updater_->install_and_restart(staged).ok()) quit_requested_ = true;
}

void App::run_action(std::string_view name, double now) {
  if (name == "plow") {
    settings_.dockSnow = true;
    settings_to_world();
    world_.start_plow();
  } else if (name == "shake") {
    world_.shake();
  } else if (name == "burst") {
    settings_.snowing = true;
    settings_to_world();
    world_.burst_until = world_.clock + kBurstSeconds;
  } else if (name == "snowman") {
    settings_.snowballs = true;
    settings_.dockSnow = true;
    settings_to_world();
    world_.build_snowman();
  } else {
    return;
  }
  full_until_ = now + kActionHold;
  mark_settings_dirty(now);
  push_state();
}

// --- Housekeeping -------------------------------------------------------------------------

void App::on_second_timer() {
  const double now = ports_.clock->now();
  update_idle(now);
  if (updater_) updater_->tick(now);
  if (tray_) tray_->text_check(tray_text());
  const int64_t secs = whole_seconds(now);
  if (options_.debug && secs % 20 == 0) dump_desktop(now);
  if (secs % 5 == 0) log_heartbeat();
  if (!overlays_.empty()) overlay_housekeeping(now);
  persistence_.save_due(settings_, world_, now);
  if (secs % 5 == 0 && music_.playing && music_.remember_position(settings_)) {
    mark_settings_dirty(now);
  }
  push_state();
}

void App::update_idle(double now) {
  const std::optional<uint32_t> idle_ms = ports_.desktop->idle_milliseconds();
  const bool idle = idle_ms && *idle_ms > kIdleAfterMs && !music_.playing && !options_.stay_awake;
  if (idle == user_idle_) return;
  log(fmt::format("user idle: {}", bool_text(idle)));
  if (!idle) last_tick_ = now;  // the first step after the pause stays tiny
  user_idle_ = idle;
}

void App::dump_desktop(double now) {
  dump_windows_ = true;
  scan_desktop(now, Refresh::Always);
  dump_windows_ = false;
}

void App::overlay_housekeeping(double now) {
  if (now - last_taskbar_check_ > kTaskbarCheckInterval) {
    last_taskbar_check_ = now;
    scan_taskbars(Refresh::IfNeeded);
    check_fullscreen();
  }
  if (now - last_topmost_ > kTopmostInterval) {
    last_topmost_ = now;
    overlays_.raise_shown();
  }
  // The stored pace keeps its last value while no ticks run, so the pace is decided afresh
  // here, as the heartbeat does. Behind a full-screen program, a locked screen or a dark
  // display nothing shows: the first tick after an overlay shows again scans anyway.
  if (compute_pace() == Pace::Off && overlays_.any_shown()) scan_desktop(now, Refresh::Always);
}

void App::save_all() {
  if (music_.playing) music_.remember_position(settings_);
  persistence_.save_all(settings_, world_);
}

void App::shutdown() {
  if (ports_.panel && ports_.panel->is_open()) hide_panel();
  save_all();
  music_.shutdown();
  reconcile_fade_timer();
  if (tray_) tray_->remove();
  ports_.desktop->track_window_locations(Tracking::Off);
  ports_.desktop->hook_window_events(Tracking::Off);
  overlays_.release();
  pace_ = Pace::Off;
}

// --- Music ------------------------------------------------------------------------------

void App::toggle_music() {
  music_.toggle(settings_);
  mark_settings_dirty(ports_.clock->now());
  push_state();
  reconcile_fade_timer();
}

void App::next_track() {
  music_.next();
  push_state();
  reconcile_fade_timer();
}

void App::release_music() {
  music_.remember_position(settings_);
  music_.shutdown();
  reconcile_fade_timer();
}

void App::on_music_event(int64_t code) {
  if (code == media_event::kTimeUpdate) return;
  if (options_.debug) {
    log(fmt::format("music event {} pos {} playing {}", code, music_.position(),
                    bool_text(music_.playing)));
  }
  music_.on_engine_event(code, settings_.shuffle);
  if (music_.remember_position(settings_)) mark_settings_dirty(ports_.clock->now());
  push_state();
  reconcile_fade_timer();
}

void App::reconcile_fade_timer() {
  const bool want = music_.fading();
  if (want == fade_timer_running_) return;
  fade_timer_running_ = want;
  if (ports_.fade_timer == nullptr) return;
  if (want) {
    ports_.fade_timer->start();
  } else {
    ports_.fade_timer->stop();
  }
}

}  // namespace glim
