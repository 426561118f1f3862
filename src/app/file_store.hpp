// The App's stored files on disk: the AppStore port over Store (paths, strict parsing,
// atomic saves).
//
// Implements: AppStore (FileStore). Not implemented: nothing. Falls back: a corrupt file reads
// as defaults.
#pragma once

#include <utility>

#include "app/ports/app_store.hpp"
#include "app/store.hpp"

namespace glim {

class FileStore final : public AppStore {
 public:
  explicit FileStore(Store store) : store_(std::move(store)) {}
  Settings load_settings() override { return store_.load_settings(); }
  void save_settings(const Settings& s) override { store_.save_settings(s); }
  Stats load_stats() override { return store_.load_stats(); }
  void save_stats(const Stats& s) override { store_.save_stats(s); }
  DriftProfiles load_drifts() override { return store_.load_drifts(); }
  void save_drifts(const DriftProfiles& p) override { store_.save_drifts(p); }

 private:
  Store store_;
};

}  // namespace glim
