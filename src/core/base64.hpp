// Strict Base64: one alphabet per call, no white space, canonical padding and zero
// trailing bits, so every byte string has exactly one accepted text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glim {

enum class Base64Alphabet : uint8_t { Standard, UrlSafe };  // "+/" or "-_"
enum class Base64Padding : uint8_t { Required, None };

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                                  Base64Padding padding);

std::string base64_encode(std::span<const uint8_t> bytes, Base64Alphabet alphabet,
                          Base64Padding padding);

}  // namespace glim
