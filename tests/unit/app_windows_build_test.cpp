// "CurrentBuildNumber" as the registry holds it, and the corner radius that follows.
#include <gtest/gtest.h>

#include "app/windows_build.hpp"

namespace glim {
namespace {

TEST(WindowsBuild, ParsesOnlyPlainUnsignedNumbers) {
  const struct {
    const char* text;
    uint64_t build;
  } cases[] = {
      {"22631", 22631},
      {"+22000", 22000},
      {"019045", 19045},
      {"", 0},
      {"+", 0},
      {"++1", 0},
      {"-1", 0},
      {" 22000", 0},
      {"22000 ", 0},
      {"22000a", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_windows_build(c.text), c.build) << c.text;
}

TEST(WindowsBuild, RoundedCornersFromWindows11On) {
  EXPECT_EQ(window_corner_radius_for_build(0), 0.0);
  EXPECT_EQ(window_corner_radius_for_build(21999), 0.0);
  EXPECT_EQ(window_corner_radius_for_build(22000), 8.0);
}

}  // namespace
}  // namespace glim
