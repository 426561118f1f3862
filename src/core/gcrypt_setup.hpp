// One-time libgcrypt initialisation shared by every file that calls into it.
#pragma once

namespace glim {

// Safe to call from any thread, any number of times; the first call does the work.
void ensure_gcrypt();

}  // namespace glim
