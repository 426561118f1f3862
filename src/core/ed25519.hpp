// Ed25519 (RFC 8032) through libgcrypt: public-key checks, verification, and signing for
// the release tools and tests. Keys and signatures are the RFC's byte encodings.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace glim {

using Ed25519PublicKey = std::array<uint8_t, 32>;
using Ed25519Seed = std::array<uint8_t, 32>;  // the RFC's 32-byte private key
using Ed25519Signature = std::array<uint8_t, 64>;

// True when the bytes decode to a point of the curve. Keys whose y coordinate is below
// 2^192 are refused as well: libgcrypt 1.10 aborts the process on them, and none of them
// comes out of key generation in practice (chance 2^-63).
bool ed25519_public_key_valid(const Ed25519PublicKey& key);

// Strict verification: the key must be valid and S below the group order, so a signature
// has one accepted encoding.
bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message,
                    const Ed25519Signature& signature);

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed);
Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::string_view message);

}  // namespace glim
