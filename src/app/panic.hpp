// The panic hook: every unexpected end of the program, on any thread, leaves one line
// "panic: <description>" in the log before the process goes. Covers uncaught C++ exceptions
// (std::terminate, which is process-wide), broken invariants the core reports through
// fatal(), and the platform's fatal faults (reported through the system port: unhandled
// structured exceptions on Windows, fatal signals on Linux).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "app/log.hpp"
#include "app/ports/system.hpp"

namespace glim {

// Installed once at start-up, from the UI thread, before any worker starts. `log` must live
// until the process ends.
void install_panic_hook(SystemPort& system, const Log& log);

// Logs "panic: " + description to the hooked log (the process log before the hook is
// installed) and ends the process. The handler for broken internal invariants.
[[noreturn]] void panic(std::string_view description);

// "uncaught std::runtime_error on thread 2: disk on fire", "terminate without an active
// exception on the main thread", …; `error` may be null.
std::string describe_uncaught(std::exception_ptr error);

}  // namespace glim
