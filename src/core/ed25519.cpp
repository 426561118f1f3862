/*
 * Wraps libgcrypt's Ed25519 in four functions that take and return fixed-size byte arrays. Each
 * libgcrypt object is held by a unique_ptr with a matching release functor, so every early return
 * frees what was built. Keys, seeds and messages become S-expressions through the small builders
 * here before signing or verifying. Verification runs its own checks on S and on the key before
 * libgcrypt sees them. Failure shows as false or as a value-initialized key or signature, never as
 * an error code.
 */
#include "core/ed25519.hpp"

#include <gcrypt.h>

#include <cstring>
#include <memory>

#include "core/gcrypt_setup.hpp"

namespace glim {
namespace {

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
struct CtxFree {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
struct MpiFree {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointFree {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxFree>;
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiFree>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointFree>;

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// libgcrypt 1.10 skips this check (RFC 8032, 5.1.7) and would accept S + L as well as S.
bool scalar_below_group_order(const uint8_t* s) {
  // Compares the two little-endian numbers from the most significant byte down, and the first
  // differing byte decides. A value equal to L returns false, since S must be strictly below it.
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  return false;
}

// Bytes 24..31 of the encoding, sign bit masked, are y's top 64-bit limb.
bool y_has_full_width(const Ed25519PublicKey& key) {
  // A nonzero byte anywhere in this limb means y is at least 2^192. The top bit of byte 31 is the
  // sign of x, not part of y, so it is masked out first.
  for (int i = 24; i < 32; ++i) {
    const uint8_t b = i == 31 ? key[i] & 0x7f : key[i];
    if (b != 0) return true;
  }
  return false;
}

Sexp public_key_sexp(const Ed25519PublicKey& key) {
  gcry_sexp_t s = nullptr;
  if (gcry_sexp_build(&s, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0) {
    return nullptr;
  }
  return Sexp(s);
}

Sexp private_key_sexp(const Ed25519Seed& seed) {
  gcry_sexp_t s = nullptr;
  if (gcry_sexp_build(&s, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                      static_cast<int>(seed.size()), seed.data()) != 0) {
    return nullptr;
  }
  return Sexp(s);
}

Sexp data_sexp(std::string_view message) {
  gcry_sexp_t s = nullptr;
  if (gcry_sexp_build(&s, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return nullptr;
  }
  return Sexp(s);
}

// Copies the byte string after the token `name` in `sexp`; false unless it is exactly `size`.
bool copy_token(gcry_sexp_t sexp, const char* name, uint8_t* out, size_t size) {
  // Index 0 of the found list is the token name and index 1 its value. A value of any other length
  // is rejected rather than copied in part.
  Sexp token(gcry_sexp_find_token(sexp, name, 0));
  if (!token) return false;
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (data == nullptr || length != size) return false;
  std::memcpy(out, data, size);
  return true;
}

}  // namespace

bool ed25519_public_key_valid(const Ed25519PublicKey& key) {
  // The width check runs before libgcrypt is set up, so refused keys never reach the decoder.
  if (!y_has_full_width(key)) return false;
  ensure_gcrypt();
  gcry_ctx_t raw_ctx = nullptr;
  if (gcry_mpi_ec_new(&raw_ctx, nullptr, "Ed25519") != 0) return false;
  Ctx ctx(raw_ctx);
  // The encoding goes in as an opaque value of key.size() * 8 = 256 bits.
  Mpi encoded(gcry_mpi_set_opaque_copy(nullptr, key.data(), key.size() * 8));
  Point point(gcry_mpi_point_new(0));
  if (!encoded || !point) return false;
  if (gcry_mpi_ec_decode_point(point.get(), encoded.get(), ctx.get()) != 0) return false;
  // Decoding accepts y >= p and a set sign bit with x = 0; the curve check refuses both.
  return gcry_mpi_ec_curve_point(point.get(), ctx.get()) != 0;
}

bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature) {
  // S is bytes 32..63 of the signature and r is bytes 0..31, matching how the sig-val expression
  // below splits it. S is checked first because that needs no libgcrypt call.
  if (!scalar_below_group_order(signature.data() + 32)) return false;
  if (!ed25519_public_key_valid(key)) return false;
  Sexp pub = public_key_sexp(key);
  Sexp data = data_sexp(message);
  gcry_sexp_t raw_sig = nullptr;
  if (gcry_sexp_build(&raw_sig, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  Sexp sig(raw_sig);
  // pub and data are tested only after sig is owned, so all three are released on every return
  // path.
  if (!pub || !data) return false;
  return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
}

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) {
  ensure_gcrypt();
  Ed25519PublicKey key{};
  Sexp priv = private_key_sexp(seed);
  gcry_ctx_t raw_ctx = nullptr;
  // When the context is built from the private key, the curve comes from the key itself, so no
  // curve name is passed. On failure the value-initialized key is returned.
  if (!priv || gcry_mpi_ec_new(&raw_ctx, priv.get(), nullptr) != 0) return key;
  Ctx ctx(raw_ctx);
  // The last argument asks for a copy, which Mpi then owns and releases.
  Mpi q(gcry_mpi_ec_get_mpi("q@eddsa", ctx.get(), 1));
  if (!q || !gcry_mpi_get_flag(q.get(), GCRYMPI_FLAG_OPAQUE)) return key;
  unsigned int bits = 0;
  const void* bytes = gcry_mpi_get_opaque(q.get(), &bits);
  // The bytes are copied only when the opaque value is exactly 256 bits; otherwise key keeps its
  // initial value.
  if (bytes != nullptr && bits == key.size() * 8) std::memcpy(key.data(), bytes, key.size());
  return key;
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::string_view message) {
  ensure_gcrypt();
  Ed25519Signature signature{};
  Sexp priv = private_key_sexp(seed);
  Sexp data = data_sexp(message);
  gcry_sexp_t raw_sig = nullptr;
  if (!priv || !data || gcry_pk_sign(&raw_sig, data.get(), priv.get()) != 0) return signature;
  Sexp sig(raw_sig);
  // If either half is missing or is not 32 bytes long, the whole signature is cleared, so a
  // half-filled result never escapes.
  if (!copy_token(sig.get(), "r", signature.data(), 32) ||
      !copy_token(sig.get(), "s", signature.data() + 32, 32)) {
    signature.fill(0);
  }
  return signature;
}

}  // namespace glim
