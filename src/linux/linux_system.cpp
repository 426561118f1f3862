/*
 * Fills the system section of the diagnosis report with the kernel name, release and machine from
 * uname, the session type and desktop from the XDG environment variables, and the Cairo version
 * string.
 */
#include "linux/linux_system.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>

namespace glim {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable is treated like a missing one, so both read "not set".
  return value != nullptr && *value != '\0' ? std::string(value) : std::string("not set");
}

}  // namespace

void describe_linux_system(DiagnosisReport& report) {
  utsname u{};
  if (uname(&u) == 0) {
    report.add(diag::kSystem, "kernel", fmt::format("{} {} {}", u.sysname, u.release, u.machine));
  } else {
    report.add(diag::kSystem, "kernel", "not known: uname failed");
  }
  report.add(diag::kSystem, "session type", environment("XDG_SESSION_TYPE"));
  report.add(diag::kSystem, "desktop", environment("XDG_CURRENT_DESKTOP"));
  report.add(diag::kSystem, "Cairo", cairo_version_string());
}

}  // namespace glim
