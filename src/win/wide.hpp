// UTF-8 <-> UTF-16 at the edge of the Win32 API, and the system's text for an error code.
// Invalid sequences are replaced, never reported.
#pragma once

#include <string>
#include <string_view>

namespace glim::win {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);
// The system's message for a Win32 error code, without the trailing line break; "error N"
// when the system has no text for it.
std::string error_text(unsigned long code);

}  // namespace glim::win
