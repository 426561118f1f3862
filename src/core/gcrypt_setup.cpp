#include "core/gcrypt_setup.hpp"

#include <gcrypt.h>

namespace glim {

void ensure_gcrypt() {
  static const bool kReady = [] {
    gcry_check_version(nullptr);
    // Only public data passes through here: verification and digests need no locked
    // memory, and asking for it prints warnings where mlock is unavailable.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)kReady;
}

}  // namespace glim
