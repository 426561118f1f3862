#include "app/store.hpp"

namespace glim {

std::filesystem::path temp_sibling(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension(".tmp");
  return tmp;
}

Result<void> save_atomically(SystemPort& system, const std::filesystem::path& target,
                             std::string_view text) {
  const std::filesystem::path tmp = temp_sibling(target);
  GLIM_TRY(system.write_file_durably(tmp, text));
  return system.replace_file(tmp, target);
}

Store::Store(SystemPort& system, const Log& log, std::string folder_name)
    : system_(&system), log_(&log), folder_name_(std::move(folder_name)) {}

std::filesystem::path Store::data_dir() const { return glim::data_dir(*system_, folder_name_); }

std::filesystem::path Store::path_of(std::string_view file_name) const {
  return data_dir() / path_from_utf8(file_name);
}

// An unreadable file, an empty one and an oversized one all parse as rejected, hence the
// defaults.
std::string Store::read_or_empty(std::string_view file_name) const {
  std::string text = system_->read_file(path_of(file_name)).value_or(std::string());
  return text.size() > kMaxStoredFileBytes ? std::string() : text;
}

Settings Store::load_settings() const {
  return Settings::from_json(read_or_empty(kSettingsFileName));
}

void Store::save_settings(const Settings& settings) const {
  const Result<void> saved =
      save_atomically(*system_, path_of(kSettingsFileName), settings.to_json());
  if (!saved) log_->line("save settings: " + saved.error().text);
}

Stats Store::load_stats() const { return Stats::from_json(read_or_empty(kStatsFileName)); }

void Store::save_stats(const Stats& stats) const {
  (void)save_atomically(*system_, path_of(kStatsFileName), stats.to_json());
}

DriftProfiles Store::load_drifts() const {
  return drifts_from_json(read_or_empty(kDriftsFileName));
}

void Store::save_drifts(const DriftProfiles& profiles) const {
  if (profiles.empty()) return;
  (void)save_atomically(*system_, path_of(kDriftsFileName), drifts_to_json(profiles));
}

}  // namespace glim
