// Full Unicode lower-casing of UTF-8 text: the default lower-case mapping of every code point,
// İ to "i̇", and the final-sigma rule. Used where two texts must compare without regard to
// letter case in any script (a path in the registry against the running executable's).
#pragma once

#include <string>
#include <string_view>

namespace glim {

// Invalid UTF-8 sequences become U+FFFD.
std::string to_lower_full(std::string_view utf8);

}  // namespace glim
