// The single exit for a broken internal invariant (for instance "ball id"). The core has no
// other error path. The application installs a handler that logs a panic and ends the
// process; without one the message goes to stderr and the process aborts.
#pragma once

#include <string_view>

namespace glim {

using FatalHandler = void (*)(std::string_view message);

// Installs a handler (nullptr restores the default) and returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);

// Calls the handler; if it returns, aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace glim
