#include "app/persistence.hpp"

#include "app/os_helpers.hpp"

namespace glim {

Persistence::Persistence(AppStore& store, SystemPort& system, Clock& clock)
    : store_(store),
      system_(system),
      clock_(clock),
      stats_(store.load_stats()),
      last_drift_save_(clock.now()) {}

void Persistence::mark_settings_dirty(double now) {
  if (!settings_dirty_) settings_dirty_since_ = now;
  settings_dirty_ = true;
}

bool Persistence::has_counts(const World& world) {
  return world.landed != 0 || world.snowmen != 0 || world.plow_trips != 0;
}

Stats Persistence::stats_with_counts(const World& world, std::string_view day) const {
  Stats s = stats_;
  if (has_counts(world)) s.add_day(day, world.landed, world.snowmen, world.plow_trips);
  return s;
}

void Persistence::fold_counters(World& world) {
  if (!has_counts(world)) return;
  stats_.add_day(local_date(system_), world.landed, world.snowmen, world.plow_trips);
  world.landed = 0;
  world.snowmen = 0;
  world.plow_trips = 0;
  stats_dirty_ = true;
}

void Persistence::fold_if_due(World& world, double now) {
  if (now - stats_saved_at_ > kStatsFoldInterval && has_counts(world)) fold_counters(world);
}

void Persistence::save_drifts(const World& world, double now) {
  store_.save_drifts(world.drift_snapshot());
  last_drift_save_ = now;
}

void Persistence::save_due(const Settings& settings, World& world, double now) {
  fold_counters(world);
  if (settings_dirty_ && now - settings_dirty_since_ > kSettingsSaveDelay) {
    store_.save_settings(settings);
    settings_dirty_ = false;
  }
  if (stats_dirty_ && now - stats_saved_at_ > kStatsSaveInterval) {
    store_.save_stats(stats_);
    stats_saved_at_ = now;
    stats_dirty_ = false;
  }
  if (!world.docks.empty() && now - last_drift_save_ > kDriftSaveInterval) save_drifts(world, now);
}

void Persistence::save_all(const Settings& settings, World& world) {
  fold_counters(world);
  store_.save_settings(settings);
  store_.save_stats(stats_);
  const double now = clock_.now();
  stats_saved_at_ = now;
  if (!world.docks.empty()) save_drifts(world, now);
  settings_dirty_ = false;
  stats_dirty_ = false;
}

}  // namespace glim
