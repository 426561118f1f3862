// Small helpers shared by the release tools (Linux only).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/base64.hpp"
#include "core/ed25519.hpp"

namespace glim::tools {

// Copying from an empty file sets failbit on the output stream rather than the input, so only
// bad() is checked here and an empty file gives an empty string.
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

// An existing file is truncated; the state is read after close, so a failure to open, write or
// flush all give false.
inline bool write_whole_file(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

inline std::string trim(std::string s) {
  // The lambda takes unsigned char so bytes above 127 are valid for std::isspace.
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

// The secret key file holds the 32-byte seed as one line of standard Base64.
inline std::optional<Ed25519Seed> read_secret_key(const std::filesystem::path& path) {
  const auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  // Trimming drops the newline that glim-keygen writes after the seed.
  const auto bytes = base64_decode(trim(*text), Base64Alphabet::Standard, Base64Padding::Required);
  // Decoded data of any length other than 32 bytes is refused.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Ed25519Seed seed{};
  std::copy(bytes->begin(), bytes->end(), seed.begin());
  return seed;
}

// Standard padded Base64 of the public key derived from the seed, the same text glim-keygen
// prints.
inline std::string public_key_text(const Ed25519Seed& seed) {
  return base64_encode(ed25519_public_key(seed), Base64Alphabet::Standard, Base64Padding::Required);
}

}  // namespace glim::tools
