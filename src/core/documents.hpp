// The statistics record and the two compact stored documents beside the settings:
// "stats.json" and "drifts.json". Parse and format only; reading never fails, a rejected
// document is the default value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glim {

// Usage counters shown in the panel. Field names double as the JSON keys.
struct Stats {
  std::string day;  // local date "YYYY-MM-DD" that landedToday belongs to; empty at first
  uint64_t landedToday = 0;
  uint64_t snowmen = 0;
  uint64_t plowTrips = 0;

  // Strict: any key of the wrong type (a negative or fractional count included), a key given
  // twice, malformed JSON or trailing text gives the default record. Unknown keys are skipped.
  static Stats from_json(std::string_view text);
  // {"day":"…","landedToday":N,"snowmen":N,"plowTrips":N} with no whitespace.
  std::string to_json() const;
  // Folds a stretch of activity on `date` in. Only landedToday starts again on a new day;
  // the all-time counts keep growing.
  void add_day(std::string_view date, uint64_t landed, uint64_t snowmen_made, uint64_t plow_runs);

  bool operator==(const Stats&) const = default;
};

// One column-height list per dock, in dock order.
using DriftProfiles = std::vector<std::vector<double>>;

// Accepts only an array of arrays of numbers (integers included); anything else is empty.
DriftProfiles drifts_from_json(std::string_view text);
// "[[0.0,0.6],[12.4]]": no spaces, each number shortest with at least one fractional digit.
std::string drifts_to_json(const DriftProfiles& profiles);

}  // namespace glim
