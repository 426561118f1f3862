#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/os_helpers.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

namespace fs = std::filesystem;
using testing::SystemSpy;

TEST(OpenUrl, OnlyExactWebAndMailSchemes) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/help", true},
      {"http://example.org", true},
      {"mailto:snow@example.org", true},
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {"MAILTO:snow@example.org", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\notepad.exe", false},
      {" https://example.org", false},
      {"https:/example.org", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SystemSpy spy;
    EXPECT_EQ(open_url(spy, c.url), c.opened) << c.url;
    EXPECT_EQ(spy.opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{})
        << c.url;
  }
}

TEST(Dates, FourTwoTwoDigitsWithLeadingZeros) {
  EXPECT_EQ(format_date({2025, 12, 14}), "2025-12-14");
  EXPECT_EQ(format_date({2026, 1, 5}), "2026-01-05");
  EXPECT_EQ(format_date({987, 3, 9}), "0987-03-09");
  const std::string today = local_date(native_system());
  ASSERT_EQ(today.size(), 10u) << today;
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
}

TEST(ExecutablePath, RealPathOrBareName) {
  const fs::path exe = exe_path(native_system());
  EXPECT_TRUE(exe.is_absolute()) << path_to_utf8(exe);
  EXPECT_TRUE(fs::is_regular_file(exe)) << path_to_utf8(exe);
  EXPECT_EQ(exe_dir(native_system()), exe.parent_path());

  SystemSpy spy;
  spy.executable_path_missing = true;
  EXPECT_EQ(exe_path(spy), fs::path("glimmet.exe"));
  EXPECT_TRUE(exe_dir(spy).empty());
}

TEST(AppFolders, TemporaryFolderWhenTheKnownOneIsMissing) {
  SystemSpy spy;
  spy.known_folders_missing = true;
  const std::string name = "glimmet-tests-fallback";
  const fs::path expected = native_system().temp_folder() / name;
  EXPECT_EQ(data_dir(spy, name), expected);
  EXPECT_EQ(log_dir(spy, name), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  fs::remove_all(expected);
}

}  // namespace
}  // namespace glim
