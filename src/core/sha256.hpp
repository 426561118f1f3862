// Incremental SHA-256 (through libgcrypt) and the lower-case hex form of digests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace glim {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends the hash; the object must not be updated afterwards.
  Sha256Digest finish();

 private:
  void* handle_ = nullptr;  // gcry_md_hd_t, kept out of this header
};

Sha256Digest sha256(std::string_view bytes);

// Two lower-case hexadecimal digits per byte.
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace glim
