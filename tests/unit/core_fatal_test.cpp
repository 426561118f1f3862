#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/fatal.hpp"

namespace glim {
namespace {

void throwing_handler(std::string_view message) { throw std::runtime_error(std::string(message)); }

TEST(Fatal, GoesThroughTheInstalledHandler) {
  const FatalHandler previous = set_fatal_handler(&throwing_handler);
  EXPECT_EQ(previous, nullptr);
  try {
    fatal("ball id");
    FAIL() << "fatal returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ball id");
  }
  EXPECT_EQ(set_fatal_handler(nullptr), &throwing_handler);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(FatalDeathTest, DefaultWritesTheMessageAndAborts) {
  EXPECT_DEATH(fatal("ball id"), "ball id");
}
#endif

}  // namespace
}  // namespace glim
