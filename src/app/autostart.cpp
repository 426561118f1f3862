#include "app/autostart.hpp"

#include "app/unicode_case.hpp"

namespace glim {

std::string run_value_text(std::string_view exe_utf8) {
  std::string text;
  text.reserve(exe_utf8.size() + kAutostartArgument.size() + 3);
  text += '"';
  text += exe_utf8;
  text += "\" ";
  text += kAutostartArgument;
  return text;
}

bool run_value_points_here(std::string_view value_utf8, std::string_view exe_utf8) {
  return to_lower_full(value_utf8).find(to_lower_full(exe_utf8)) != std::string::npos;
}

}  // namespace glim
