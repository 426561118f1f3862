/*
 * Parses and formats the stored statistics record and the per-dock lists of drift heights. Both
 * readers go through parse_json_strict and return the default value on any rejected shape, so a
 * caller never gets a partly read result. Both writers build compact text by hand, and the three
 * count fields of Stats are driven in both directions by the kCounts table of member pointers.
 */
#include "core/documents.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_strict.hpp"

namespace glim {
namespace {

// Each entry pairs a JSON key with the Stats member it fills. from_json and to_json both walk this
// table, so a count added here is matched on input and written on output, in this order.
constexpr std::array<std::pair<std::string_view, uint64_t Stats::*>, 3> kCounts = {{
    {"landedToday", &Stats::landedToday},
    {"snowmen", &Stats::snowmen},
    {"plowTrips", &Stats::plowTrips},
}};

}  // namespace

Stats Stats::from_json(std::string_view text) {
  const auto doc = parse_json_strict(text);
  if (!doc || !doc->is_object()) return Stats{};
  Stats s;
  for (const auto& [key, value] : doc->items()) {
    if (key == "day") {
      if (!value.is_string()) return Stats{};
      s.day = value.get<std::string>();
      continue;
    }
    // A key that is neither "day" nor in kCounts matches nothing here and changes nothing, which
    // is how unknown keys are skipped.
    for (const auto& [name, field] : kCounts) {
      if (key != name) continue;
      // Non-negative integers parse as unsigned; negatives and fractions do not.
      if (!value.is_number_unsigned()) return Stats{};
      s.*field = value.get<uint64_t>();
    }
  }
  return s;
}

std::string Stats::to_json() const {
  std::string out = "{\"day\":" + format_json_string(day);
  for (const auto& [name, field] : kCounts) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(this->*field);
  }
  out += '}';
  return out;
}

void Stats::add_day(std::string_view date, uint64_t landed, uint64_t snowmen_made,
                    uint64_t plow_runs) {
  // With day empty at first, the first call with a non-empty date takes the new-day branch. Later
  // calls on that same date add to landedToday.
  if (date != day) {
    day = date;
    landedToday = landed;
  } else {
    landedToday += landed;
  }
  snowmen += snowmen_made;
  plowTrips += plow_runs;
}

DriftProfiles drifts_from_json(std::string_view text) {
  const auto doc = parse_json_strict(text);
  if (!doc || !doc->is_array()) return {};
  DriftProfiles profiles;
  profiles.reserve(doc->size());
  for (const auto& dock : *doc) {
    // One non-array dock discards the docks already read, so a file yields either every dock or
    // none.
    if (!dock.is_array()) return {};
    std::vector<double>& heights = profiles.emplace_back();
    heights.reserve(dock.size());
    for (const auto& h : dock) {
      if (!h.is_number()) return {};
      heights.push_back(h.get<double>());
    }
  }
  return profiles;
}

std::string drifts_to_json(const DriftProfiles& profiles) {
  std::string out = "[";
  for (std::size_t d = 0; d < profiles.size(); ++d) {
    if (d > 0) out += ',';
    out += '[';
    for (std::size_t i = 0; i < profiles[d].size(); ++i) {
      if (i > 0) out += ',';
      // A non-finite height is written as 0.0 rather than null: null would make the reader
      // reject the whole file and lose every dock's drift, not just one column.
      out += format_json_number(profiles[d][i]);
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace glim
