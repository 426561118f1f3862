// The two pieces of per-user state kept by the system rather than in our data folder:
// start with Windows (the Run value) and the taskbar's light or dark theme. Failures are
// silent by design: a setting that cannot be written stays as it was, one that cannot be
// read reads as off (autostart) or dark (theme).
#pragma once

#include <cstdint>

namespace glim {

enum class Autostart : uint8_t { Off, On };

class UserRegistry {
 public:
  virtual ~UserRegistry() = default;

  // On writes the Run value for the running executable (repairing one left by an older
  // location); Off deletes it, and a missing value is no error.
  virtual void set_autostart(Autostart autostart) = 0;
  // The Run value exists and starts this executable.
  virtual bool autostart_enabled() = 0;
  virtual bool system_uses_light_theme() = 0;
};

}  // namespace glim
