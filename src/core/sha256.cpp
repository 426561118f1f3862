/*
 * Wraps a libgcrypt SHA-256 context behind an opaque handle: it is fed through update calls and
 * read once by finish. sha256 performs all three steps for one buffer, and to_hex spells digests
 * as text. ensure_gcrypt runs before any context is opened. If no context could be opened, updates
 * are ignored and the digest stays all zero.
 */
#include "core/sha256.hpp"

#include <gcrypt.h>

#include <cstring>

#include "core/gcrypt_setup.hpp"

namespace glim {

Sha256::Sha256() {
  ensure_gcrypt();
  gcry_md_hd_t hd = nullptr;
  // Opening only fails when memory runs out; finish() then gives an all-zero digest,
  // which matches no real package.
  if (gcry_md_open(&hd, GCRY_MD_SHA256, 0) == 0) handle_ = hd;
}

Sha256::~Sha256() {
  if (handle_ != nullptr) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

// Empty input writes nothing, and updates without a context are dropped.
void Sha256::update(std::span<const uint8_t> bytes) {
  if (handle_ != nullptr && !bytes.empty()) {
    gcry_md_write(static_cast<gcry_md_hd_t>(handle_), bytes.data(), bytes.size());
  }
}

void Sha256::update(std::string_view bytes) {
  // Views the same characters as bytes; the text is not copied.
  update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  if (handle_ == nullptr) return digest;
  const unsigned char* result = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), GCRY_MD_SHA256);
  if (result != nullptr) std::memcpy(digest.data(), result, digest.size());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High nibble first, so the byte 0xA7 becomes "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace glim
