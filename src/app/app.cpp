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
      stats_(ports_.store->load_stats()),
      world_(settings_, world_seed(static_cast<int64_t>(
                            unix_seconds_from_file_time(ports_.system->system_file_time())))),
      music_(ports_.media, [this](std::string_view line) { log(line); }) {
  world_.pending_drifts = ports_.store->load_drifts();
  music_.load(*ports_.system, settings_.shuffle, settings_.lastTrack, settings_.musicVolume);
  corner_radius_ = ports_.desktop->window_corner_radius();
  own_pid_ = ports_.desktop->own_process_id();
  const double now = ports_.clock->now();
  last_tick_ = now;
  started_at_ = now;
  frame_stats_.last_stats_log = now;
  last_drift_save_ = now;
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

bool App::saver_active() const { return on_battery_ || settings_.batterySaver || energy_saver_; }

// --- Pacing -------------------------------------------------------------------------------

bool App::any_overlay_shown() const {
  return std::any_of(overlays_.begin(), overlays_.end(), [](const Overlay& o) { return o.shown; });
}

Pace App::compute_pace() {
  PaceInputs in;
  in.screen_locked = screen_locked_;
  in.display_off = display_off_;
  in.user_idle = user_idle_;
  // Hidden overlays (a full-screen program on every monitor) show nothing: no work then.
  in.overlay_shown = any_overlay_shown();
  in.has_graphics = gfx_ != GfxKind::None;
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
  Clock& clock = *ports_.clock;
  const double now = clock.now();
  const double dt_raw = now - last_tick_;
  last_tick_ = now;

  const Pace pace = compute_pace();
  if (pace != pace_ && options_.debug) {
    log(fmt::format("pace {} -> {}", pace_name(pace_), pace_name(pace)));
  }
  pace_ = pace;
  if (pace == Pace::Off) return;
  ++ticks_;
  const double tick_start = options_.debug ? clock.now() : 0.0;

  settings_to_world();
  world_.saver = saver_active();
  scan_desktop(now, Refresh::IfNeeded);

  if (options_.demo && !demo_done_ && world_.clock > kDemoDelay) {
    demo_done_ = true;
    world_.accumulation = kDemoAccumulation;
    world_.build_snowman();
  }

  const CursorPos cursor = ports_.desktop->cursor().value_or(CursorPos{});
  const double cx = cursor.x / scale_;
  const double cy = cursor.y / scale_;

  // A clock that answers NaN must not stop the world's clock for good: min and max keep NaN.
  const double dt =
      std::isnan(dt_raw) ? kMinStep : std::max(std::min(std::max(dt_raw, 0.0), kMaxStep), kMinStep);
  const double sim_start = options_.debug ? clock.now() : 0.0;
  world_.step(dt, cx, cy, now);
  const double sim_end = options_.debug ? clock.now() : 0.0;

  double flake_seconds = 0.0, surface_seconds = 0.0;
  if (gfx_ != GfxKind::None) {
    OverlayHost& host = *ports_.overlays;
    if (!host.device_ok()) {
      log("graphics device lost; rebuilding");
      host.release_graphics();
      gfx_ = GfxKind::None;
      rebuild_graphics();
      return;
    }
    bool presented = false;
    const bool saver = saver_active();
    for (Overlay& o : overlays_) {
      if (!o.shown) continue;
      SceneFrame frame;
      frame.world = &world_;
      frame.settings = &settings_;
      frame.monitor_left = o.monitor.rect.l;
      frame.monitor_top = o.monitor.rect.t;
      frame.monitor_width = o.monitor.rect.r - o.monitor.rect.l;
      frame.monitor_height = o.monitor.rect.b - o.monitor.rect.t;
      frame.overlay_index = o.index;
      frame.scale = scale_;
      frame.now = now;
      frame.saver = saver;
      frame.window_corner_radius = corner_radius_;
      frame.flake_atlas = host.flake_atlas();
      if (options_.debug) frame.stopwatch = [&clock] { return clock.now(); };
      const FrameReport r = draw_overlay(o.scene, host.compositor(o.id), frame);
      flake_seconds += r.flake_seconds;
      surface_seconds += r.surface_seconds;
      if (!r.status.ok()) {
        log(fmt::format("overlay sync: 0x{:08x}", static_cast<uint32_t>(r.status.error().code)));
        continue;
      }
      presented = presented || r.presented;
    }
    if (presented) host.commit();
  }
  const double draw_end = options_.debug ? clock.now() : 0.0;

  world_.clear_changed();
  update_click_through();

  if (now - stats_saved_at_ > kStatsFoldInterval && world_has_counts()) {
    fold_counters();
  }
  if (options_.debug) {
    frame_statistics(tick_start, sim_end - sim_start, draw_end - sim_end, flake_seconds,
                     surface_seconds);
  }
}

void App::update_click_through() {
  const bool dragging = world_.drag.has_value();
  const bool interactive = dragging || world_.hover.has_value();
  const std::optional<CursorPos> cursor = ports_.desktop->cursor();
  const CursorPos c = cursor.value_or(CursorPos{});
  bool inside_any = false;
  for (Overlay& o : overlays_) {
    bool want = true;
    if (interactive) {
      const PxRect& m = o.monitor.rect;
      const bool inside = m.l <= c.x && c.x < m.r && m.t <= c.y && c.y < m.b;
      inside_any = inside_any || inside;
      want = !inside;
    }
    if (want != o.click_through) {
      o.click_through = want;
      ports_.overlays->set_click_through(o.id, want);
    }
  }
  update_cursor(interactive, inside_any);
}

void App::update_cursor(bool interactive, bool inside) {
  const bool dragging = world_.drag.has_value();
  if ((inside && interactive) || dragging) {
    const CursorShape want = dragging ? CursorShape::SizeAll : CursorShape::Hand;
    if (want != cursor_state_) {
      cursor_state_ = want;
      ports_.overlays->set_cursor(want);
    }
  } else if (cursor_state_ != CursorShape::Normal) {
    // Click-through again: the window below sets its own cursor.
    cursor_state_ = CursorShape::Normal;
    ports_.overlays->set_cursor(CursorShape::Normal);
  }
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
  for (const Overlay& o : overlays_) shown.emplace_back(bool_text(o.shown));
  log(fmt::format(
      "hk: locked {} display_off {} idle {} overlays {} gfx {} pace {} world_idle {} shown [{}]",
      bool_text(screen_locked_), bool_text(display_off_), bool_text(user_idle_), overlays_.size(),
      bool_text(gfx_ != GfxKind::None), pace_name(compute_pace()), bool_text(world_.is_quiescent()),
      fmt::join(shown, ", ")));
}

// --- Graphics and the desktop -----------------------------------------------------------

void App::destroy_overlays() {
  for (Overlay& o : overlays_) {
    release_overlay_scene(o.scene, ports_.overlays->compositor(o.id));
  }
  if (!overlays_.empty()) ports_.overlays->destroy_overlays();
  overlays_.clear();
}

void App::rebuild_graphics() {
  OverlayHost& host = *ports_.overlays;
  monitors_ = ports_.desktop->monitors();
  sort_monitors(monitors_);
  scale_ = primary_scale(monitors_);
  destroy_overlays();

  if (gfx_ != GfxKind::None && !host.device_ok()) {
    host.release_graphics();
    gfx_ = GfxKind::None;
  }
  if (gfx_ == GfxKind::None) {
    const Result<GfxKind> created = host.create_graphics();
    if (!created) {
      log(fmt::format("graphics init failed: {}", created.error().text));
      return;
    }
    gfx_ = *created;
    log(fmt::format("gfx ok, warp={}", bool_text(gfx_ == GfxKind::Software)));
  }

  for (size_t i = 0; i < monitors_.size(); ++i) {
    const Result<OverlayId> id = host.create_overlay(monitors_[i], i);
    if (!id) {
      log(fmt::format("overlay {}: {}", i, id.error().text));
      continue;
    }
    Overlay o;
    o.monitor = monitors_[i];
    o.index = i;
    o.id = *id;
    overlays_.push_back(std::move(o));
  }

  std::vector<Region> regions;
  for (const MonitorInfo& m : monitors_) {
    regions.push_back({m.rect.l / scale_, m.rect.t / scale_, (m.rect.r - m.rect.l) / scale_,
                       (m.rect.b - m.rect.t) / scale_});
  }
  world_.set_regions(regions);
  if (std::abs(scale_ - last_scale_) > 0.000001) {
    // The caps are rebuilt by the next scan in the new units.
    std::vector<uint64_t> handles;
    for (const auto& [handle, cap] : world_.caps) handles.push_back(handle);
    for (uint64_t h : handles) world_.remove_cap(h, Drop::No);
    last_scale_ = scale_;
  }
  scan_taskbars(Refresh::Always);
  check_fullscreen();
  last_scan_ = -std::numeric_limits<double>::infinity();
  full_until_ = ports_.clock->now() + kSystemChangeHold;
  host.commit();
}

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
    if (auto sample = build_sample(*w, scale_, corner_radius_, monitors_)) {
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
  std::vector<DockLayout> layout =
      layout_docks(taskbars, ports_.desktop->taskbar_autohide(), monitors_, scale_);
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
  std::set<size_t> now_set = fullscreen_monitors(ports_.desktop->foreground(), monitors_);
  if (now_set != fullscreen_) {
    fullscreen_ = std::move(now_set);
    if (options_.debug) log("fullscreen monitors: " + format_monitor_set(fullscreen_));
  }
  apply_effective_fullscreen();
  const bool hide_all = screen_locked_ || display_off_;
  for (Overlay& o : overlays_) {
    const bool show =
        !hide_all && (settings_.snowOverFullscreen || fullscreen_.count(o.index) == 0);
    if (show != o.shown) {
      o.shown = show;
      ports_.overlays->set_shown(o.id, show);
    }
  }
}

// --- Events -------------------------------------------------------------------------------

void App::handle_event(const Event& e) {
  const double now = ports_.clock->now();
  switch (e.kind) {
    case EventKind::PointerDown:
      if (world_.grab_at(world_.pointer.x, world_.pointer.y)) {
        cursor_state_ = CursorShape::SizeAll;
        for (const Overlay& o : overlays_) {
          if (!o.click_through) {
            ports_.overlays->capture_pointer(o.id);
            break;
          }
        }
        ports_.overlays->set_cursor(CursorShape::SizeAll);
      }
      break;
    case EventKind::PointerUp:
      world_.release();
      ports_.overlays->release_pointer();
      cursor_state_ = CursorShape::Hand;
      ports_.overlays->set_cursor(CursorShape::Hand);
      break;
    case EventKind::DisplayChanged:
      rebuild_graphics();
      if (ports_.panel && ports_.panel->is_open()) ports_.panel->place();
      break;
    case EventKind::SecondTimer: on_second_timer(); break;
    case EventKind::SessionLock:
      screen_locked_ = e.value != 0;
      check_fullscreen();
      break;
    case EventKind::DisplayState:
      if (options_.debug) log(fmt::format("display state {}", e.value));
      display_off_ = e.value == 0 && !options_.stay_awake;
      check_fullscreen();
      break;
    case EventKind::PowerSource:
      on_battery_ = e.value != 0;
      push_state();
      break;
    case EventKind::SaverStatus:
      energy_saver_ = e.value != 0;
      push_state();
      break;
    case EventKind::Suspend:
      if (e.value != 0) {
        // The place is taken while the music still counts as playing; after the suspend
        // fade starts, save_all would no longer remember it.
        if (music_.playing) music_.remember_position(settings_);
        music_.suspend();
        save_all();
      } else {
        music_.resume();
        last_tick_ = now;
        if (updater_) updater_->after_resume(now);
      }
      reconcile_fade_timer();
      break;
    case EventKind::FadeTimer:
      music_.fade_tick();
      reconcile_fade_timer();
      break;
    case EventKind::MusicEvent: on_music_event(e.value); break;
    case EventKind::WindowEvent:
      last_window_event_ = now;
      ++window_events_;
      full_until_ = std::max(full_until_, now + kWindowEventHold);
      if (e.value == win_event::kForeground) {
        check_fullscreen();
        last_scan_ = -std::numeric_limits<double>::infinity();
      } else if (e.value != win_event::kLocationChange) {
        last_scan_ = -std::numeric_limits<double>::infinity();
      }
      break;
    case EventKind::MoveSize: {
      last_window_event_ = now;
      ++window_events_;
      const bool moving = e.value != 0;
      if (moving != window_moving_) {
        ports_.desktop->track_window_locations(moving ? Tracking::On : Tracking::Off);
      }
      window_moving_ = moving;
      full_until_ = now + kMoveSizeHold;
      last_scan_ = -std::numeric_limits<double>::infinity();
      break;
    }
    case EventKind::SecondInstance: handle_text(e.text); break;
    case EventKind::WebMessage: handle_panel_message(e.text); break;
    case EventKind::SettingChange:
      if (tray_) tray_->theme_check();
      full_until_ = now + kSystemChangeHold;
      break;
    case EventKind::CloseRequested: quit_requested_ = true; break;
    case EventKind::WorkerWake: on_worker_wake(); break;
    case EventKind::SessionEnding:
      // Windows may end the process once the message that brought this returns.
      log("session ending: saving");
      save_all();
      quit_requested_ = true;
      break;
    case EventKind::TraySelect: on_tray_select(now); break;
    case EventKind::TrayMenu: on_tray_menu(e.x, e.y); break;
    case EventKind::TrayChosen:
      on_tray_chosen(e.value);
      reconcile_fade_timer();
      break;
    case EventKind::TaskbarRecreated:
      if (tray_) tray_->refresh(available_update().has_value());
      break;
    case EventKind::PanelReady:
      if (ports_.panel) ports_.panel->attach_controller(options_.debug);
      break;
    case EventKind::PanelDismissed:
      if (ports_.panel && ports_.panel->is_open()) {
        hide_panel();
        save_all();
      }
      break;
    case EventKind::PanelFailed:
      if (ports_.panel) {
        hide_panel();
        ports_.panel->show_runtime_missing(tr(language(), "prompt.runtime_missing"));
      }
      break;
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

void App::mark_settings_dirty(double now) {
  if (!settings_dirty_) settings_dirty_since_ = now;
  settings_dirty_ = true;
}

bool App::world_has_counts() const {
  return world_.landed != 0 || world_.snowmen != 0 || world_.plow_trips != 0;
}

void App::add_world_counts(Stats& stats, std::string_view day) const {
  stats.add_day(day, world_.landed, world_.snowmen, world_.plow_trips);
}

void App::fold_counters() {
  if (!world_has_counts()) return;
  add_world_counts(stats_, local_date(*ports_.system));
  world_.landed = 0;
  world_.snowmen = 0;
  world_.plow_trips = 0;
  stats_dirty_ = true;
}

void App::on_second_timer() {
  const double now = ports_.clock->now();

  const std::optional<uint32_t> idle_ms = ports_.desktop->idle_milliseconds();
  const bool idle = idle_ms && *idle_ms > kIdleAfterMs && !music_.playing && !options_.stay_awake;
  if (idle != user_idle_) {
    log(fmt::format("user idle: {}", bool_text(idle)));
    if (!idle) last_tick_ = now;  // the first step after the pause stays tiny
    user_idle_ = idle;
  }

  if (updater_) updater_->tick(now);
  if (tray_) tray_->text_check(tray_text());

  const int64_t secs = whole_seconds(now);
  if (options_.debug && secs % 20 == 0) {
    dump_windows_ = true;
    scan_desktop(now, Refresh::Always);
    dump_windows_ = false;
  }
  if (secs % 5 == 0) log_heartbeat();

  if (!overlays_.empty()) {
    if (now - last_taskbar_check_ > kTaskbarCheckInterval) {
      last_taskbar_check_ = now;
      scan_taskbars(Refresh::IfNeeded);
      check_fullscreen();
    }
    if (now - last_topmost_ > kTopmostInterval) {
      last_topmost_ = now;
      for (const Overlay& o : overlays_) {
        if (o.shown) ports_.overlays->raise_topmost(o.id);
      }
    }
    // The stored pace keeps its last value while no ticks run, so the pace is decided
    // afresh here, as the heartbeat does. Behind a full-screen program, a locked screen or a
    // dark display nothing shows: the first tick after an overlay shows again scans anyway.
    if (compute_pace() == Pace::Off && any_overlay_shown()) scan_desktop(now, Refresh::Always);
  }

  fold_counters();
  if (settings_dirty_ && now - settings_dirty_since_ > kSettingsSaveDelay) {
    ports_.store->save_settings(settings_);
    settings_dirty_ = false;
  }
  if (stats_dirty_ && now - stats_saved_at_ > kStatsSaveInterval) {
    ports_.store->save_stats(stats_);
    stats_saved_at_ = now;
    stats_dirty_ = false;
  }
  if (secs % 5 == 0 && music_.playing && music_.remember_position(settings_)) {
    mark_settings_dirty(now);
  }
  if (!world_.docks.empty() && now - last_drift_save_ > kDriftSaveInterval) {
    ports_.store->save_drifts(world_.drift_snapshot());
    last_drift_save_ = now;
  }
  push_state();
}

void App::save_all() {
  fold_counters();
  if (music_.playing) music_.remember_position(settings_);
  ports_.store->save_settings(settings_);
  ports_.store->save_stats(stats_);
  const double now = ports_.clock->now();
  stats_saved_at_ = now;
  if (!world_.docks.empty()) {
    ports_.store->save_drifts(world_.drift_snapshot());
    last_drift_save_ = now;
  }
  settings_dirty_ = false;
  stats_dirty_ = false;
}

void App::shutdown() {
  if (ports_.panel && ports_.panel->is_open()) hide_panel();
  save_all();
  music_.shutdown();
  reconcile_fade_timer();
  if (tray_) tray_->remove();
  ports_.desktop->track_window_locations(Tracking::Off);
  ports_.desktop->hook_window_events(Tracking::Off);
  destroy_overlays();
  ports_.overlays->commit();
  ports_.overlays->release_graphics();
  gfx_ = GfxKind::None;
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
