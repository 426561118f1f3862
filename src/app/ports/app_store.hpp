// The stored files as the App uses them: settings, statistics and the taskbar drifts. Loading
// never fails (a missing or damaged file yields defaults); saving logs its own failures.
#pragma once

#include "core/documents.hpp"
#include "core/settings.hpp"

namespace glim {

class AppStore {
 public:
  virtual ~AppStore() = default;
  virtual Settings load_settings() = 0;
  virtual void save_settings(const Settings& settings) = 0;
  virtual Stats load_stats() = 0;
  virtual void save_stats(const Stats& stats) = 0;
  virtual DriftProfiles load_drifts() = 0;
  virtual void save_drifts(const DriftProfiles& profiles) = 0;
};

}  // namespace glim
