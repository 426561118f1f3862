// A valid value other than the default for any member of the settings record, so that tests
// can walk the rows without knowing their types.
#pragma once

#include <cmath>
#include <variant>

#include "core/settings.hpp"

namespace glim::testing {

inline void change_member(Settings& s, const SettingRow& row) {
  if (const auto* f = std::get_if<bool Settings::*>(&row.field)) {
    s.** f = !(s.**f);
  } else if (const auto* n = std::get_if<double Settings::*>(&row.field)) {
    s.** n = !std::isfinite(row.hi) ? s.**n + 1.0 : s.**n == row.hi ? row.lo : row.hi;
  } else if (const auto* t = std::get_if<std::string Settings::*>(&row.field)) {
    if (row.names.empty()) {
      s.** t += "changed";
    } else {
      for (std::string_view name : row.names)
        if (name != s.**t) s.** t = std::string(name);
    }
  } else if (const auto* g = std::get_if<GarlandStyle Settings::*>(&row.field)) {
    s.** g = static_cast<GarlandStyle>((static_cast<size_t>(s.**g) + 1) % row.names.size());
  }
}

}  // namespace glim::testing
