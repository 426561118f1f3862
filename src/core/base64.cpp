/*
 * Encodes bytes as Base64 text and decodes it back, using one of two 64-character alphabets, with
 * or without '=' padding. Decoding looks each character up in a reverse table, shifts six bits per
 * character into an accumulator and emits a byte whenever eight are ready. It rejects foreign
 * characters, a dangling single character, malformed padding and nonzero leftover bits.
 */
#include "core/base64.hpp"

#include <array>

namespace glim {
namespace {

constexpr std::string_view kStandardChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int8_t kNotInAlphabet = -1;

std::string_view chars_of(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::Standard ? kStandardChars : kUrlSafeChars;
}

// Maps each byte value to its index in chars. Every other byte maps to kNotInAlphabet, so '=' and
// white space fail the lookup.
std::array<int8_t, 256> reverse_table(std::string_view chars) {
  std::array<int8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (size_t i = 0; i < chars.size(); ++i) {
    table[static_cast<uint8_t>(chars[i])] = static_cast<int8_t>(i);
  }
  return table;
}

}  // namespace

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                                  Base64Padding padding) {
  // Function-local statics, built once on the first call and reused afterwards.
  static const std::array<int8_t, 256> kStandardTable = reverse_table(kStandardChars);
  static const std::array<int8_t, 256> kUrlSafeTable = reverse_table(kUrlSafeChars);
  const auto& table = alphabet == Base64Alphabet::Standard ? kStandardTable : kUrlSafeTable;

  std::string_view body = text;
  if (padding == Base64Padding::Required) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    while (pad < body.size() && body[body.size() - 1 - pad] == '=') ++pad;
    body.remove_suffix(pad);
    // Exactly the padding that completes the last group: "xx==" or "xxx=".
    if (pad > 2 || (pad > 0 && body.size() % 4 != 4 - pad)) return std::nullopt;
  }
  // A last group of one character holds only 6 bits, less than a byte, so no encoding ends that
  // way.
  if (body.size() % 4 == 1) return std::nullopt;

  std::vector<uint8_t> out;
  // Upper bound: a 6-character body gives 6/4*3+2 = 5, while the real output is 4 bytes.
  out.reserve(body.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : body) {
    const int8_t v = table[static_cast<uint8_t>(c)];
    if (v == kNotInAlphabet) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Example: after two characters bits is 12, so the top 8 bits are emitted and the low 4 are
      // kept.
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits of the last character must be zero, or two texts would give one result.
  if (acc != 0) return std::nullopt;
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding) {
  const std::string_view chars = chars_of(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    out += chars[(n >> 6) & 63];
    out += chars[n & 63];
  }
  // One leftover byte gives two characters plus "=="; two leftover bytes give three characters
  // plus "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= uint32_t{bytes[i + 1]} << 8;
    out += chars[(n >> 18) & 63];
    out += chars[(n >> 12) & 63];
    if (rest == 2) out += chars[(n >> 6) & 63];
    if (padding == Base64Padding::Required) out.append(3 - rest, '=');
  }
  return out;
}

}  // namespace glim
