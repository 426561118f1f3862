// Start with Windows: the text of the per-user Run value, and whether a stored value starts
// this very executable. The registry access itself sits behind the UserRegistry port.
#pragma once

#include <string>
#include <string_view>

namespace glim {

// The argument the Run value adds: the start came from the logon.
inline constexpr std::string_view kAutostartArgument = "--autostart";
// The Run value's data: the path in double quotes, a space and the argument. The path is
// not escaped: a path cannot hold a double quote.
std::string run_value_text(std::string_view exe_utf8);

// A stored Run value points at this executable when, both lower-cased in full Unicode, it
// contains the path anywhere: extra arguments still count, another folder does not.
bool run_value_points_here(std::string_view value_utf8, std::string_view exe_utf8);

}  // namespace glim
