// The first-run welcome: once per user, never for the start-with-Windows entry or a quiet start.
#include <gtest/gtest.h>

#include "app/welcome.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

using testing::TempProfile;

TEST(Welcome, OncePerUserAndNeverForAutostartOrQuiet) {
  TempProfile profile;
  SystemPort& system = native_system();
  const auto marker = profile.data_dir() / ".welcomed";
  EXPECT_FALSE(first_run_welcome(system, {"--autostart"}, profile.folder_name()));
  EXPECT_FALSE(first_run_welcome(system, {"--debug", "--quiet"}, profile.folder_name()));
  EXPECT_EQ(testing::read_text(marker), "<missing>");

  EXPECT_TRUE(first_run_welcome(system, {}, profile.folder_name()));
  EXPECT_EQ(testing::read_text(marker), "1");
  EXPECT_FALSE(first_run_welcome(system, {"--demo"}, profile.folder_name()));
}

TEST(Welcome, AnyMarkerContentCountsAsWelcomed) {
  TempProfile profile;
  const auto marker = profile.data_dir() / ".welcomed";
  testing::write_text(marker, "");
  EXPECT_FALSE(first_run_welcome(native_system(), {}, profile.folder_name()));
  EXPECT_EQ(testing::read_text(marker), "");  // not rewritten
}

}  // namespace
}  // namespace glim
