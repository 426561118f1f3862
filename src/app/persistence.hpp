// When the stored files are written: the settings half a second after the first unsaved change,
// the statistics at most every 15 s, the taskbar drifts every minute, everything at once when
// the program stops, sleeps or is replaced. Also hands the world's activity counters over to
// today's statistics.
#pragma once

#include <string_view>

#include "app/ports/app_store.hpp"
#include "app/ports/clock.hpp"
#include "app/ports/system.hpp"
#include "core/documents.hpp"
#include "core/settings.hpp"
#include "core/world.hpp"

namespace glim {

// Seconds.
inline constexpr double kSettingsSaveDelay = 0.5;
inline constexpr double kStatsSaveInterval = 15.0;
inline constexpr double kDriftSaveInterval = 60.0;
inline constexpr double kStatsFoldInterval = 1.0;

class Persistence {
 public:
  // Loads the statistics; the drift clock starts now.
  Persistence(AppStore& store, SystemPort& system, Clock& clock);

  const Stats& stats() const { return stats_; }
  bool settings_dirty() const { return settings_dirty_; }
  bool stats_dirty() const { return stats_dirty_; }

  // The delay runs from the first change that is not saved yet.
  void mark_settings_dirty(double now);

  // The world's counters not handed over yet.
  static bool has_counts(const World& world);
  // The statistics as they will be once the world's counters are handed over.
  Stats stats_with_counts(const World& world, std::string_view day) const;
  // The world's counters into today's statistics; the world's start again from zero.
  void fold_counters(World& world);
  // Between frames: folds once a second has passed since the statistics were last saved.
  void fold_if_due(World& world, double now);

  // The one-second timer: folds, then writes whatever is due.
  void save_due(const Settings& settings, World& world, double now);
  // Folds and writes everything now.
  void save_all(const Settings& settings, World& world);

 private:
  void save_drifts(const World& world, double now);

  AppStore& store_;
  SystemPort& system_;
  Clock& clock_;
  Stats stats_;
  bool settings_dirty_ = false;
  double settings_dirty_since_ = 0.0;
  bool stats_dirty_ = false;
  double stats_saved_at_ = 0.0;
  double last_drift_save_ = 0.0;
};

}  // namespace glim
