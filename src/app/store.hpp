// The stored files in the roaming data folder: "settings.json", "stats.json" and
// "drifts.json". Reads never fail (a missing or invalid file is the default value and is
// not logged); every write goes through a sibling ".tmp" file that is flushed to disk and
// then moved over the target, so the target always holds either the old or the new text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/ports/system.hpp"
#include "core/documents.hpp"
#include "core/settings.hpp"

namespace glim {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kStatsFileName = "stats.json";
inline constexpr std::string_view kDriftsFileName = "drifts.json";
// A stored file larger than this is treated as invalid (the defaults) without being parsed:
// the real documents are a few KiB, drifts of many wide docks well under one MiB.
inline constexpr size_t kMaxStoredFileBytes = size_t{4} << 20;

// "settings.json" -> "settings.tmp" in the same folder.
std::filesystem::path temp_sibling(const std::filesystem::path& target);
// Writes `text` to temp_sibling(target), flushed to disk, then replaces the target with it.
// On failure the target keeps its previous content; a left-over temporary file is simply
// overwritten by the next save.
Result<void> save_atomically(SystemPort& system, const std::filesystem::path& target,
                             std::string_view text);

class Store {
 public:
  Store(SystemPort& system, const Log& log, std::string folder_name = std::string(kAppFolderName));

  // The folder the files live in (created on the way).
  std::filesystem::path data_dir() const;

  Settings load_settings() const;
  // Logs "save settings: " and the system's text on failure, once per attempt.
  void save_settings(const Settings& settings) const;

  Stats load_stats() const;
  // Failures are dropped; the next save time tries again.
  void save_stats(const Stats& stats) const;

  DriftProfiles load_drifts() const;
  // An empty list writes nothing, so the last run's drifts survive a session without docks.
  // Failures are dropped.
  void save_drifts(const DriftProfiles& profiles) const;

 private:
  std::filesystem::path path_of(std::string_view file_name) const;
  std::string read_or_empty(std::string_view file_name) const;

  SystemPort* system_;
  const Log* log_;
  std::string folder_name_;
};

}  // namespace glim
