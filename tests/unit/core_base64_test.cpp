#include <gtest/gtest.h>

#include <string>

#include "core/base64.hpp"

namespace glim {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::optional<std::string> decode(std::string_view text, Base64Alphabet a, Base64Padding p) {
  auto out = base64_decode(text, a, p);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

TEST(Base64, RoundTripsEveryLengthInBothAlphabets) {
  std::string data;
  for (int i = 0; i < 70; ++i) {
    for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
      for (auto padding : {Base64Padding::Required, Base64Padding::None}) {
        const std::string text = base64_encode(bytes(data), alphabet, padding);
        EXPECT_EQ(decode(text, alphabet, padding), data) << text;
      }
    }
    data += static_cast<char>(i * 37 + 251);  // covers every value class, including 0xfb..0xff
  }
}

TEST(Base64, KnownTexts) {
  const auto std_pad = [](std::string_view s) {
    return base64_encode(bytes(s), Base64Alphabet::Standard, Base64Padding::Required);
  };
  EXPECT_EQ(std_pad(""), "");
  EXPECT_EQ(std_pad("f"), "Zg==");
  EXPECT_EQ(std_pad("fo"), "Zm8=");
  EXPECT_EQ(std_pad("foo"), "Zm9v");
  EXPECT_EQ(std_pad("foob"), "Zm9vYg==");
  EXPECT_EQ(std_pad("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_encode(bytes("\xfb\xff"), Base64Alphabet::UrlSafe, Base64Padding::None), "-_8");
}

TEST(Base64, RejectsNonCanonicalText) {
  struct Case {
    const char* text;
    Base64Alphabet alphabet;
    Base64Padding padding;
  };
  constexpr auto S = Base64Alphabet::Standard;
  constexpr auto U = Base64Alphabet::UrlSafe;
  constexpr auto R = Base64Padding::Required;
  constexpr auto N = Base64Padding::None;
  const Case cases[] = {
      {"Zg", S, R},        // padding missing
      {"Zg=", S, R},       // padding short
      {"Zg===", S, R},     // padding too long
      {"Z===", S, R},      // three pad characters
      {"Zm9v====", S, R},  // a whole group of padding
      {"Zh==", S, R},      // trailing bits set
      {"Zm9=", S, R},      // trailing bits set (two-byte group)
      {"Zg=A", S, R},      // padding in the middle
      {"Zm 9v", S, R},     // white space
      {"Zm9v\n", S, R},    // newline
      {"-_8=", S, R},      // URL-safe characters in the standard alphabet
      {"+/8", U, N},       // standard characters in the URL-safe alphabet
      {"Zg==", U, N},      // padding where none is allowed
      {"Zm9vY", U, N},     // one character left over
      {"Zh", U, N},        // trailing bits set
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(base64_decode(c.text, c.alphabet, c.padding)) << c.text;
  }
  EXPECT_EQ(decode("Zg", U, N), "f");
  EXPECT_EQ(decode("", S, R), "");
}

}  // namespace
}  // namespace glim
