#include <gtest/gtest.h>

#include <string>

#include "core/ed25519.hpp"
#include "core/sha256.hpp"

namespace glim {
namespace {

template <size_t N>
std::array<uint8_t, N> from_hex(std::string_view hex) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return out;
}

std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(Sha256, KnownDigestsAndChunking) {
  EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A digest fed in uneven pieces equals the one-shot digest.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  Sha256 hash;
  for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 % 65537 + 1) {
    hash.update(std::string_view(data).substr(pos, step));
  }
  EXPECT_EQ(hash.finish(), sha256(data));
}

// RFC 8032, section 7.1: TEST 1, 2, 3 and SHA(abc).
struct Rfc8032Vector {
  const char* secret;
  const char* public_key;
  const char* message;
  const char* signature;
};
constexpr Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "b"
     "bd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "0"
     "303dca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032Vectors) {
  for (const auto& v : kVectors) {
    const auto seed = from_hex<32>(v.secret);
    const auto key = from_hex<32>(v.public_key);
    const auto sig = from_hex<64>(v.signature);
    const std::string message = hex_bytes(v.message);
    EXPECT_EQ(ed25519_public_key(seed), key) << v.public_key;
    EXPECT_EQ(ed25519_sign(seed, message), sig) << v.signature;
    EXPECT_TRUE(ed25519_public_key_valid(key));
    EXPECT_TRUE(ed25519_verify(key, message, sig));
    EXPECT_FALSE(ed25519_verify(key, message + "x", sig));
    for (size_t byte : {0u, 31u, 32u, 63u}) {
      auto bad = sig;
      bad[byte] ^= 0x01;
      EXPECT_FALSE(ed25519_verify(key, message, bad)) << byte;
    }
  }
}

TEST(Ed25519, RefusesMalleatedScalar) {
  // S + L verifies in plain libgcrypt; the RFC demands S < L.
  const auto& v = kVectors[0];
  const auto key = from_hex<32>(v.public_key);
  auto sig = from_hex<64>(v.signature);
  const auto order =
      from_hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(ed25519_verify(key, "", sig));
}

TEST(Ed25519, PublicKeyValidity) {
  const char* invalid[] = {
      // y = p and y = 2^255 - 1: not reduced.
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      // x = 0 with the sign bit set.
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      // y = 2^192: x^2 is not a square.
      "0000000000000000000000000000000000000000000000000100000000000000",
      // Short y values (identity, zero, 2^192 - 1) abort libgcrypt and are refused up front.
      "0100000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "ffffffffffffffffffffffffffffffffffffffffffffffff0000000000000080",
  };
  for (const char* hex : invalid) {
    const auto key = from_hex<32>(hex);
    EXPECT_FALSE(ed25519_public_key_valid(key)) << hex;
    EXPECT_FALSE(ed25519_verify(key, "", from_hex<64>(kVectors[0].signature))) << hex;
  }
  // y = 2^192 + 5 is a point.
  EXPECT_TRUE(ed25519_public_key_valid(
      from_hex<32>("0500000000000000000000000000000000000000000000000100000000000000")));
}

}  // namespace
}  // namespace glim
